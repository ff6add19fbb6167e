// The socket layer's server component in the accept benchmark: a TBasicServerSocket on a
// loopback port whose OnAccept counts the connection and closes it.
//
//   component_accept_server [--port P] [--count N]
//
// Prints "port P" on the first line of standard output once it listens; ends after N
// connections (0, the default: never).
#include "net/BasicServerSocket.h"
#include "net/StreamSocket.h"

#include <QCoreApplication>

#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    std::string port = "0";
    long count = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        if (name == "--port") {
            port = argv[i + 1];
        } else if (name == "--count") {
            count = std::atol(argv[i + 1]);
        } else {
            std::fprintf(stderr, "usage: %s [--port P] [--count N]\n", argv[0]);
            return 2;
        }
    }

    TBasicServerSocket server;
    server.SetAddress("127.0.0.1");
    server.SetPort(port);
    server.SetQueueLength(SOMAXCONN);  // as the slot servers of the main window listen
    server.SetMaxConnections(1 << 30);
    long accepted = 0;
    server.OnAccept = [&](TSockCtrl*, TSocketBase* socket) {
        ++accepted;
        socket->Close();
        if (count != 0 && accepted >= count) {
            QCoreApplication::quit();
        }
    };
    try {
        server.Listen(TStreamSocket::Class());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "component_accept_server: %s\n", e.what());
        return 1;
    }
    std::printf("port %s\n", server.Port().c_str());
    std::fflush(stdout);
    return QCoreApplication::exec();
}
