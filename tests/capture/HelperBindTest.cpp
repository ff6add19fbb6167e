// The capture helper's bind service as a normal user meets it: the real helper, run as another
// user through a wrapper, with and without the capability on its file and the group, binds the
// ports below 1024 that the socket layer may not, and the socket layer puts the helper's socket
// in place of its refused one. Needs root, setpriv and setcap (to make such a user and copy).
#include "net/PrivilegedBind.h"
#include "net/SockError.h"
#include "net/WinsockApi.h"
#include "sensors/HelperBind.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/capability.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace {

const std::string builtHelper = ZEMBRIK_CAPTURE_HELPER_PATH;
constexpr gid_t helpersGroup = 4243;  // a group no test process belongs to
constexpr uid_t nobody = 65534;

bool HasProgram(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

enum class Capability { None, BindService };
enum class Membership { Member, Stranger };

// A copy of the helper owned by root and its group, and a wrapper that starts it as nobody,
// in the group or not, as Zembrik would start it for a normal user.
class NormalUsersHelper {
  public:
    NormalUsersHelper(Capability capability, Membership membership) {
        const std::string copy = dir.File("zembrik-capture");
        std::filesystem::copy_file(builtHelper, copy);
        chmod(dir.Path().c_str(), 0755);
        EXPECT_EQ(chown(copy.c_str(), 0, helpersGroup), 0);
        EXPECT_EQ(chmod(copy.c_str(), 0750), 0);
        if (capability == Capability::BindService) {
            EXPECT_EQ(std::system(("setcap cap_net_bind_service+ep " + copy).c_str()), 0);
        }
        wrapper = dir.File("as-nobody");
        std::ofstream(wrapper) << "#!/bin/sh\nexec setpriv --reuid=" << nobody
                               << " --regid=" << nobody
                               << (membership == Membership::Member
                                       ? " --groups=" + std::to_string(helpersGroup)
                                       : std::string(" --clear-groups"))
                               << " " << copy << "\n";
        chmod(wrapper.c_str(), 0755);
    }
    const std::string& Path() const { return wrapper; }

  private:
    TempDir dir;
    std::string wrapper;
};

bool MayMakeOtherUsers() {
    return geteuid() == 0 && HasProgram("setpriv") && HasProgram("setcap");
}

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

const sockaddr* Generic(const sockaddr_in& address) {
    return reinterpret_cast<const sockaddr*>(&address);
}

// A port below 1024 that nothing on loopback holds for the protocol (found by binding it).
std::uint16_t FreeLowPort(int type) {
    for (std::uint16_t port = 700; port < 1000; ++port) {
        const int probe = socket(AF_INET, type | SOCK_CLOEXEC, 0);
        const sockaddr_in address = Loopback(port);
        const bool free = bind(probe, Generic(address), sizeof address) == 0;
        close(probe);
        if (free) {
            return port;
        }
    }
    return 0;
}

std::uint16_t BoundPort(int s) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    getsockname(s, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

int IntOption(int s, int option) {
    int value = -1;
    socklen_t length = sizeof value;
    getsockopt(s, SOL_SOCKET, option, &value, &length);
    return value;
}

// Takes CAP_NET_BIND_SERVICE from this thread's effective set for its lifetime, so the test
// binds as a normal user would.
class WithoutBindCapability {
  public:
    WithoutBindCapability() {
        cap_t own = cap_get_proc();
        const cap_value_t bindService[] = {CAP_NET_BIND_SERVICE};
        cap_set_flag(own, CAP_EFFECTIVE, 1, bindService, CAP_CLEAR);
        EXPECT_EQ(cap_set_proc(own), 0);
        cap_free(own);
    }
    ~WithoutBindCapability() {
        cap_t own = cap_get_proc();
        const cap_value_t bindService[] = {CAP_NET_BIND_SERVICE};
        cap_set_flag(own, CAP_EFFECTIVE, 1, bindService, CAP_SET);
        cap_set_proc(own);
        cap_free(own);
    }
};

class HelperBind : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!MayMakeOtherUsers()) {
            GTEST_SKIP() << "needs root, setpriv and setcap to run the helper as a normal user";
        }
    }
};

TEST_F(HelperBind, AMembersHelperGivesAListeningTcpSocketOnTheLowPortAskedFor) {
    NormalUsersHelper helper(Capability::BindService, Membership::Member);
    const std::uint16_t port = FreeLowPort(SOCK_STREAM);
    ASSERT_NE(port, 0);
    const sockaddr_in address = Loopback(port);
    const int bound =
        BindThroughHelper(helper.Path(), SOCK_STREAM, Generic(address), sizeof address);
    ASSERT_GE(bound, 0) << std::strerror(errno);
    EXPECT_EQ(BoundPort(bound), port);
    EXPECT_EQ(IntOption(bound, SO_ACCEPTCONN), 1) << "the helper hands over only listening sockets";
    EXPECT_NE(fcntl(bound, F_GETFD) & FD_CLOEXEC, 0);
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(connect(client, Generic(address), sizeof address), 0);
    const int accepted = accept(bound, nullptr, nullptr);
    EXPECT_GE(accepted, 0);
    close(accepted);
    close(client);
    close(bound);
}

TEST_F(HelperBind, AMembersHelperGivesAUdpSocketThatReceivesOnThePort) {
    NormalUsersHelper helper(Capability::BindService, Membership::Member);
    const std::uint16_t port = FreeLowPort(SOCK_DGRAM);
    ASSERT_NE(port, 0);
    const sockaddr_in address = Loopback(port);
    const int bound =
        BindThroughHelper(helper.Path(), SOCK_DGRAM, Generic(address), sizeof address);
    ASSERT_GE(bound, 0) << std::strerror(errno);
    EXPECT_EQ(IntOption(bound, SO_TYPE), SOCK_DGRAM);
    const int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(sendto(sender, "x", 1, 0, Generic(address), sizeof address), 1);
    char received = 0;
    EXPECT_EQ(recv(bound, &received, 1, 0), 1);
    EXPECT_EQ(received, 'x');
    close(sender);
    close(bound);
}

struct Refusal {
    const char* what;
    Capability capability;
    Membership membership;
    bool portTaken;
    int error;
};

TEST_F(HelperBind, RefusesWithTheReasonWhenItMayNotOrCannotBind) {
    const Refusal refusals[] = {
        {"helper without the capability", Capability::None, Membership::Member, false, EACCES},
        {"user outside the group", Capability::BindService, Membership::Stranger, false, EACCES},
        {"port held by another socket", Capability::BindService, Membership::Member, true,
         EADDRINUSE},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        NormalUsersHelper helper(refusal.capability, refusal.membership);
        const std::uint16_t port = FreeLowPort(SOCK_STREAM);
        const sockaddr_in address = Loopback(port);
        const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (refusal.portTaken) {
            ASSERT_EQ(bind(holder, Generic(address), sizeof address), 0);
            ASSERT_EQ(listen(holder, 1), 0);
        }
        errno = 0;
        EXPECT_EQ(BindThroughHelper(helper.Path(), SOCK_STREAM, Generic(address), sizeof address),
                  -1);
        EXPECT_EQ(errno, refusal.error);
        close(holder);
    }
}

// The socket layer's bind, refused by the kernel, takes the helper's socket under its own
// descriptor number, non-blocking as all of its sockets are; without a binder the refusal stands.
TEST_F(HelperBind, TheSocketLayersRefusedBindTakesTheHelpersSocket) {
    NormalUsersHelper helper(Capability::BindService, Membership::Member);
    StartWinsock();
    const std::uint16_t port = FreeLowPort(SOCK_STREAM);
    const sockaddr_in address = Loopback(port);
    tWinsockAPI& api = WinsockApi();
    {
        WithoutBindCapability normalUser;
        const SOCKET refused = api.socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(api.bind(refused, Generic(address), sizeof address), SOCKET_ERROR);
        EXPECT_EQ(api.WSAGetLastError(), WSAEACCES);
        api.closesocket(refused);

        SetPrivilegedBinder([&](int type, const sockaddr* name, socklen_t length) {
            return BindThroughHelper(helper.Path(), type, name, length);
        });
        const SOCKET s = api.socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(api.bind(s, Generic(address), sizeof address), 0);
        SetPrivilegedBinder({});
        EXPECT_EQ(BoundPort(s), port);
        EXPECT_NE(fcntl(s, F_GETFL) & O_NONBLOCK, 0);
        EXPECT_NE(fcntl(s, F_GETFD) & FD_CLOEXEC, 0);
        EXPECT_EQ(api.listen(s, 16), 0);
        const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(connect(client, Generic(address), sizeof address), 0);
        close(client);
        api.closesocket(s);
    }
    StopWinsock();
}

}  // namespace
