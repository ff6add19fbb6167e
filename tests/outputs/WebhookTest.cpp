// Webhook alerts against a receiver on loopback: the body and headers of each receiver kind (with
// hostile text inside the alert), the user's token header, the pace of the desktop notifications,
// retries with back-off while the receiver is down or failing, refusals that are not retried,
// the bounded queue when the receiver never comes back, a hung receiver holding up nothing, and
// HTTPS with a self-signed certificate refused unless its CA file is named.
#include "outputs/webhook/WebhookSink.h"

#include "outputs/HttpReceiver.h"
#include "support/FreePort.h"
#include "support/TempDir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using Clock = NotificationLimiter::Clock;

// Text an attacker chose: quotes, a line break, chat mentions and markdown, a fake header.
const std::string hostile =
    R"(Data: "},"src_addr":"10.6.6.6"}\r\nX-Evil: 1 <!channel> <http://x|y> *b* ```)";

// This machine as every alert names it.
std::string Host() {
    // Alert titles and the machine's host field are compared against this value, so the tests hold
    // on whatever machine runs them.
    return QSysInfo::machineHostName().toStdString();
}

// Callers change only the sender address and, for the pace test, the text; every other field stays
// fixed so that the JSON event fields can be checked against known values.
WatchEvent Attack(const std::string& address, const std::string& text = hostile) {
    return {.kind = EventKind::Connection,
            .time = 1'800'000'000,
            .text = text,
            .senderAddress = address,
            .senderPort = 40000,
            .watchedPort = 31337,
            .protocol = "tcp",
            .attackCount = 1};
}

// A parse error fails the current test with the body shown. The object returned is then empty, so
// the later field checks fail instead of reading garbage.
QJsonObject JsonOf(const std::string& body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << body;
    return document.object();
}

// The sink's clock is the field now, so tests move time on by hand instead of sleeping, and every
// line the sink reports lands in problems.
class WebhookTest : public testing::Test {
  protected:
    // The receiver reports the path back, which is why the format test expects exactly /hook.
    std::string Url(quint16 port, const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + "/hook";
    }
    // Only the fields given here are set on the target; the others, such as machineName, keep
    // their default values.
    void Use(const std::string& url, const std::string& format = "json",
             const std::string& header = "", const std::string& caFile = "") {
        sink.SetTarget({.url = url, .header = header, .format = format, .caFile = caFile});
    }
    // Runs the event loop until the condition holds (at most 10 s).
    static bool Until(const std::function<bool()>& condition) {
        // qWaitFor keeps processing events while it polls, and network replies only come in that
        // way. A false result on time-out lets ASSERT_TRUE end the test instead of hanging.
        return QTest::qWaitFor(condition, 10000);
    }
    // Tests wait for both conditions because a request reaching the receiver does not yet mean the
    // poster has handled the reply.
    bool Settled() const { return !sink.Poster().Busy() && sink.Poster().Waiting() == 0; }

    // The clock starts an hour past its epoch. Tests add an hour whenever the next alert must not
    // be held back by the notification pace.
    Clock::time_point now = Clock::time_point() + 1h;
    std::vector<std::string> problems;
    // The sink is declared after problems and now, so it is destroyed before them, and any
    // callback it fires while shutting down still finds them alive.
    WebhookSink sink{[this](const std::string& problem) { problems.push_back(problem); },
                     [this] { return now; }, 50ms};
};

// One receiver serves all three formats, and its request log is cleared between them so that index
// 0 is always the current format's request.
TEST_F(WebhookTest, EachReceiverKindGetsItsBodyAndNoAttackerTextInAHeader) {
    HttpReceiver receiver;
    for (const char* format : {"json", "ntfy", "slack"}) {
        SCOPED_TRACE(format);
        receiver.requests.clear();
        Use(Url(receiver.Port()), format, "Authorization: Bearer s3cret");
        sink.Deliver(Attack("192.0.2.7"));
        ASSERT_TRUE(Until([&] { return receiver.requests.size() == 1 && Settled(); }));
        const ReceivedRequest& request = receiver.requests[0];
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/hook");
        EXPECT_EQ(request.headers.at("authorization"), "Bearer s3cret");
        // The \r\n inside the hostile text must not have turned into a header of its own.
        EXPECT_FALSE(request.headers.contains("x-evil"));
        // Two fragments of the hostile text stand for all of it: no header value may carry either
        // one.
        for (const auto& [name, value] : request.headers) {
            EXPECT_THAT(value, Not(HasSubstr("10.6.6.6"))) << name;
            EXPECT_THAT(value, Not(HasSubstr("channel"))) << name;
        }
        const std::string format_(format);
        if (format_ == "json") {
            EXPECT_EQ(request.headers.at("content-type"), "application/json");
            const QJsonObject body = JsonOf(request.body);
            EXPECT_EQ(body.value("title").toString().toStdString(), "Zembrik: attack on " + Host());
            EXPECT_EQ(body.value("machine").toObject().value("host").toString().toStdString(),
                      Host());
            // No machineName was set, so the name field is null, while host still carries the host
            // name.
            EXPECT_TRUE(body.value("machine").toObject().value("name").isNull());
            EXPECT_EQ(body.value("text").toString().toStdString(), hostile);
            const QJsonObject event = body.value("event").toObject();
            EXPECT_EQ(event.value("event").toString(), "connection");
            EXPECT_EQ(event.value("src_addr").toString(), "192.0.2.7");
            EXPECT_EQ(event.value("dst_port").toInt(), 31337);
            // A single alert has summarized set to 0; the summary in the pace test carries the
            // held count instead.
            EXPECT_EQ(body.value("summarized").toInt(), 0);
        } else if (format_ == "ntfy") {
            // ntfy takes the raw text as its body and puts title, priority and tags in headers, so
            // only the body may hold the hostile text.
            EXPECT_EQ(request.body, hostile);
            EXPECT_EQ(request.headers.at("title"), "Zembrik: attack on " + Host());
            EXPECT_EQ(request.headers.at("priority"), "high");
            EXPECT_EQ(request.headers.at("tags"), "rotating_light,zembrik");
            EXPECT_THAT(request.headers.at("content-type"), HasSubstr("text/plain"));
        } else {
            const QJsonObject body = JsonOf(request.body);
            // The Slack body must hold exactly one key, text, and nothing else.
            ASSERT_EQ(body.keys(), QStringList{"text"});
            const std::string text = body.value("text").toString().toStdString();
            // The attacker's text sits in one code block; mentions and links cannot act.
            EXPECT_EQ(text.rfind("Zembrik: attack on " + Host() + "\n```\n", 0), 0u) << text;
            EXPECT_EQ(text.substr(text.size() - 4), "\n```");
            // Angle brackets reach the chat as HTML entities, so the mention and the link arrive
            // as plain characters.
            EXPECT_THAT(text, HasSubstr("&lt;!channel&gt; &lt;http://x|y&gt;"));
            EXPECT_THAT(text, Not(HasSubstr("<!channel>")));
            // Six backticks are just the opening and closing fences of three each. The three
            // inside the hostile text therefore did not survive as backticks and cannot close the
            // block early.
            EXPECT_EQ(std::count(text.begin(), text.end(), '`'), 6) << text;
        }
        now += 1h;  // the next format's attack is not held back
    }
    EXPECT_TRUE(problems.empty());
}

TEST_F(WebhookTest, AlertsComeAtThePaceOfTheDesktopNotifications) {
    HttpReceiver receiver;
    Use(Url(receiver.Port()));
    // The first attack goes out at once. The 50 that follow at the same clock instant are held
    // back and only counted.
    sink.Deliver(Attack("192.0.2.7", "Connection: 192.0.2.7 on port 31337 tcp"));
    for (int i = 0; i < 50; ++i) {
        sink.Deliver(Attack("192.0.2.8", "Connection: 192.0.2.8 on port 31337 tcp"));
    }
    // Neither data nor port events are alerts.
    sink.Deliver({.kind = EventKind::Data, .text = "Data: x", .senderAddress = "192.0.2.9"});
    sink.Deliver({.kind = EventKind::PortReady, .text = "Ready using port 1 tcp"});
    // Exactly one request arrives while a summary waits; the data and port events sent no request
    // of their own.
    ASSERT_TRUE(Until([&] { return receiver.requests.size() == 1 && Settled(); }));
    EXPECT_TRUE(sink.Limiter().SummaryPending());

    // Moving the clock on by one interval and firing the summary timer by hand sends the held
    // attacks as one alert.
    now += NotificationLimiter::notificationInterval;
    sink.Limiter().SummaryTimer();
    ASSERT_TRUE(Until([&] { return receiver.requests.size() == 2 && Settled(); }));
    const QJsonObject summary = JsonOf(receiver.requests[1].body);
    EXPECT_EQ(summary.value("title").toString().toStdString(), "Zembrik: attacks on " + Host());
    // The count is 50, not 52, so the data and port events were not counted in the summary.
    EXPECT_EQ(summary.value("summarized").toInt(), 50);
    EXPECT_TRUE(summary.value("event").isNull());
    EXPECT_EQ(summary.value("text").toString(),
              "50 more attacks, the latest: Connection: 192.0.2.8 on port 31337 tcp");

    // A scan and its lock-down are alerts too.
    now += 1h;
    // The hour added above clears the pace, so the scan goes out at once. Its text gains the
    // scanner's address and ports.
    sink.Deliver({.kind = EventKind::Scan,
                  .text = "Possible PortScan Detected.",
                  .senderAddress = "192.0.2.10",
                  .scanPorts = "21/tcp, 22/tcp, 23/tcp"});
    ASSERT_TRUE(Until([&] { return receiver.requests.size() == 3 && Settled(); }));
    const QJsonObject scan = JsonOf(receiver.requests[2].body);
    EXPECT_EQ(scan.value("title").toString().toStdString(), "Zembrik: port scan on " + Host());
    EXPECT_EQ(scan.value("text").toString(),
              "Possible PortScan Detected. Scanner: 192.0.2.10 on ports 21/tcp, 22/tcp, 23/tcp");
    EXPECT_EQ(scan.value("event").toObject().value("src_addr").toString(), "192.0.2.10");
    EXPECT_EQ(scan.value("event").toObject().value("scan_ports").toString(),
              "21/tcp, 22/tcp, 23/tcp");
}

// With many machines, an alert on a phone must say which one was attacked: the name the user
// gave this one, and its host name.
TEST_F(WebhookTest, EveryAlertNamesTheMachineByItsGivenNameAndHostName) {
    HttpReceiver receiver;
    sink.SetTarget({.url = Url(receiver.Port()), .format = "json", .machineName = "office-pc"});
    sink.Deliver(Attack("192.0.2.7"));
    ASSERT_TRUE(Until([&] { return receiver.requests.size() == 1 && Settled(); }));
    const QJsonObject body = JsonOf(receiver.requests[0].body);
    // The host name is added in parentheses only when it differs from the given name. For example,
    // given name office-pc on host lab3 yields "Zembrik: attack on office-pc (lab3)".
    const std::string expectedTitle =
        "Zembrik: attack on office-pc" + (Host() == "office-pc" ? "" : " (" + Host() + ")");
    EXPECT_EQ(body.value("title").toString().toStdString(), expectedTitle);
    EXPECT_EQ(body.value("machine").toObject().value("name").toString(), "office-pc");
    EXPECT_EQ(body.value("machine").toObject().value("host").toString().toStdString(), Host());
}

TEST_F(WebhookTest, AFailingReceiverIsTriedAgainAfterABackOffAndReportedOnce) {
    HttpReceiver receiver;
    // The first three answers are failures, and the fourth request, past the script, is the one
    // delivered.
    receiver.script = {503, 500, 429};
    Use(Url(receiver.Port()));
    sink.Deliver(Attack("192.0.2.7"));
    ASSERT_TRUE(Until([&] { return sink.Poster().Delivered() == 1 && Settled(); }));
    EXPECT_EQ(receiver.requests.size(), 4u);
    // A retry resends the same body, not a rebuilt one.
    EXPECT_EQ(receiver.requests[0].body, receiver.requests[3].body);
    EXPECT_EQ(sink.Failures(), 0u) << "three failed tries of one alert that arrived";
    // Only the first failure is reported, not each retry.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_THAT(problems[0], HasSubstr("answered 503; trying again"));
}

TEST_F(WebhookTest, AReceiverThatIsDownIsTriedAgainUntilItComes) {
    // Nothing listens on this port yet, so the first try is refused.
    const quint16 port = ReserveFreePort();
    Use(Url(port));
    sink.Deliver(Attack("192.0.2.7"));
    ASSERT_TRUE(Until([&] { return !problems.empty(); }));
    // The refused alert stays queued for another try instead of being dropped.
    EXPECT_EQ(sink.Poster().Waiting(), 1u);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_THAT(problems[0], HasSubstr("refused"));

    // Starting a receiver on that port lets the pending retry succeed without a new Deliver call.
    HttpReceiver receiver(port);
    ASSERT_TRUE(Until([&] { return receiver.requests.size() == 1 && Settled(); }));
    EXPECT_EQ(sink.Poster().Delivered(), 1u);
    EXPECT_EQ(sink.Failures(), 0u);
}

TEST_F(WebhookTest, ARefusalIsNotRetried) {
    HttpReceiver receiver;
    receiver.script = {404};
    Use(Url(receiver.Port()));
    sink.Deliver(Attack("192.0.2.7"));
    // A 404 is final: one request only, counted as one failure, and the problem line says the
    // alert was dropped.
    ASSERT_TRUE(Until([&] { return sink.Poster().Failures() == 1 && Settled(); }));
    EXPECT_EQ(receiver.requests.size(), 1u);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_THAT(problems[0], HasSubstr("answered 404; the alert was dropped"));
}

TEST_F(WebhookTest, TheQueueStaysBoundedWhenTheReceiverNeverComesBack) {
    Use(Url(ReserveFreePort()));
    for (int i = 0; i < 200; ++i) {
        // Each test alert beyond the queue limit costs one failure, so the waiting and failed
        // alerts together account for all 200.
        sink.SendTestAlert();
        EXPECT_LE(sink.Poster().Waiting(), WebhookPoster::queueLimit);
    }
    EXPECT_EQ(sink.Poster().Waiting(), WebhookPoster::queueLimit);
    EXPECT_EQ(sink.Poster().Failures(), 200u - WebhookPoster::queueLimit);
    // Reported once, however many were dropped or failed.
    QTest::qWait(300);
    EXPECT_EQ(problems.size(), 1u);
}

TEST_F(WebhookTest, AHungReceiverHoldsUpNothing) {
    HttpReceiver receiver;
    receiver.silent = true;
    Use(Url(receiver.Port()));
    // All 1000 alerts are queued before the event loop runs even once, so nothing here waits on
    // the network.
    for (int i = 0; i < 1000; ++i) {
        now += 1h;  // every attack is an alert of its own
        sink.Deliver(Attack("192.0.2." + std::to_string(i % 250)));
    }
    // Delivering only queued the alerts: the first is still on its way, nothing was awaited.
    EXPECT_TRUE(sink.Poster().Busy());
    // No request has arrived yet because the loop has not run; Deliver only queues.
    EXPECT_EQ(receiver.requests.size(), 0u);
    EXPECT_EQ(sink.Poster().Waiting(), WebhookPoster::queueLimit);
    // Once the loop runs, the first request arrives but gets no answer, so the poster stays busy
    // on it.
    ASSERT_TRUE(Until([&] { return receiver.requests.size() == 1; }));
    EXPECT_TRUE(sink.Poster().Busy());
}

// Each bad target disables the sink with exactly one problem line. Resetting to an empty target
// between cases keeps one case's state out of the next.
TEST_F(WebhookTest, SettingsThatCannotBeUsedAreReportedAndPostNothing) {
    const struct {
        WebhookSink::Target target;
        const char* problem;
    } cases[] = {
        {{.url = "ftp://127.0.0.1/x"}, "is not an http or https address"},
        {{.url = "http://"}, "is not an http or https address"},
        {{.url = "http://127.0.0.1:1/x", .format = "carrier-pigeon"}, "is not json, ntfy or slack"},
        {{.url = "http://127.0.0.1:1/x", .header = "no colon here"},
         "not one \"Name: value\" line"},
        {{.url = "http://127.0.0.1:1/x", .header = "X: a\r\nY: b"}, "not one \"Name: value\" line"},
        {{.url = "https://127.0.0.1:1/x", .caFile = "/nonexistent/ca.pem"}, "holds no certificate"},
    };
    for (const auto& [target, problem] : cases) {
        SCOPED_TRACE(target.url + " " + target.format + " " + target.header);
        problems.clear();
        sink.SetTarget(target);
        EXPECT_FALSE(sink.Enabled());
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_THAT(problems[0], HasSubstr(problem));
        sink.SetTarget({});
    }
    // Mattermost is accepted and handled with the Slack format, and an empty name falls back to
    // JSON.
    EXPECT_EQ(ParseWebhookFormat("Mattermost"), WebhookFormat::Slack);
    EXPECT_EQ(ParseWebhookFormat(""), WebhookFormat::Json);
}

class WebhookTlsTest : public WebhookTest {
  protected:
    // The setup makes a one-day self-signed certificate and serves HTTPS with it; the whole suite
    // is skipped where openssl is missing.
    void SetUp() override {
        const QString openssl = QStandardPaths::findExecutable("openssl");
        if (openssl.isEmpty()) {
            GTEST_SKIP() << "openssl is not installed";
        }
        QProcess make;
        make.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                             "/CN=Zembrik test receiver", "-addext", "subjectAltName=IP:127.0.0.1",
                             "-keyout", QString::fromStdString(dir.File("key.pem")), "-out",
                             QString::fromStdString(dir.File("cert.pem"))});
        // If key generation fails, the setup fails with openssl's own error output shown.
        ASSERT_TRUE(make.waitForFinished(60000));
        ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
        receiver = std::make_unique<HttpReceiver>(
            QByteArray::fromStdString(ReadFile(dir.File("cert.pem"))),
            QByteArray::fromStdString(ReadFile(dir.File("key.pem"))));
    }

    TempDir dir;
    std::unique_ptr<HttpReceiver> receiver;
};

TEST_F(WebhookTlsTest, ASelfSignedCertificateIsRefusedAndNeverRetried) {
    Use(Url(receiver->Port(), "https"));
    sink.Deliver(Attack("192.0.2.7"));
    // Without a CA file the certificate fails verification before any request is sent, and the
    // alert counts as one failure instead of being retried.
    ASSERT_TRUE(Until([&] { return sink.Poster().Failures() == 1 && Settled(); }));
    EXPECT_TRUE(receiver->requests.empty());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_THAT(problems[0], HasSubstr("the alert was dropped"));
}

TEST_F(WebhookTlsTest, ACertificateTheUserTrustsThroughACaFileIsAccepted) {
    // Naming the certificate itself as the CA file is what makes the self-signed certificate
    // trusted.
    Use(Url(receiver->Port(), "https"), "json", "", dir.File("cert.pem"));
    ASSERT_TRUE(sink.Enabled()) << (problems.empty() ? "" : problems[0]);
    sink.Deliver(Attack("192.0.2.7"));
    ASSERT_TRUE(Until([&] { return receiver->requests.size() == 1 && Settled(); }));
    EXPECT_EQ(sink.Poster().Delivered(), 1u);
    EXPECT_TRUE(problems.empty()) << problems[0];
}

}  // namespace
