// A small https server on 127.0.0.1 for the update tests, with the test-only identity of data/.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QUrl>

namespace pagelight::test {

// Serves a canned answer for each request path over TLS and counts the requests it answers. The
// certificate and key come from the test data folder. The server stays in this thread's event
// loop, so a client only gets answers while that loop runs.
class TLocalHttpsServer : public QObject
{
public:
    struct TAnswer
    {
        int Status = 200;
        QByteArray Body;
        // A positive delay holds back the whole reply, which lets tests go past a client's idle
        // timeout.
        int DelayMs = 0;
    };

    TLocalHttpsServer()
    {
        QFile certFile(PAGELIGHT_GUI_TEST_DATA "/localhost.crt");
        QFile keyFile(PAGELIGHT_GUI_TEST_DATA "/localhost.key");
        certFile.open(QIODevice::ReadOnly);
        keyFile.open(QIODevice::ReadOnly);
        Certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(Certificate);
        tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem));
        // Clients are not asked for a certificate of their own.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        Server.setSslConfiguration(tls);
        // Port 0 lets the system pick a free port; Folder reads back the port it chose.
        Server.listen(QHostAddress::LocalHost, 0);
        connect(&Server, &QSslServer::pendingConnectionAvailable, this, [this] {
            // Several connections can be pending when the signal fires, so all of them are
            // drained.
            while (auto* socket = qobject_cast<QSslSocket*>(Server.nextPendingConnection()))
                Serve(socket);
        });
    }

    // https://127.0.0.1:<port>/update/
    QUrl Folder() const
    {
        return QUrl(QString("https://127.0.0.1:%1/update/").arg(Server.serverPort()));
    }

    QHash<QByteArray, TAnswer> Answers; // by path, "/update/update.ini"
    QSslCertificate Certificate;
    int Requests = 0;

private:
    void Serve(QSslSocket* socket)
    {
        // Shared by the lambda, this buffer gathers partial reads until the blank line that ends
        // the headers arrives.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (!buffer->contains("\r\n\r\n"))
                return;
            ++Requests;
            // For a request line such as "GET /update/update.ini HTTP/1.1", field 1 is the path.
            // Any request body is ignored.
            const QByteArray path = buffer->split(' ').value(1);
            // Paths missing from Answers get a 404 with the body "missing".
            const TAnswer answer = Answers.value(path, TAnswer{404, "missing", 0});
            // Content-Length and "Connection: close" tell the client where the body ends. The
            // reason phrase is a fixed X.
            QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.Status) +
                               " X\r\nContent-Length: " + QByteArray::number(answer.Body.size()) +
                               "\r\nConnection: close\r\n\r\n" + answer.Body;
            auto send = [socket, reply] {
                socket->write(reply);
                socket->disconnectFromHost();
            };
            // The delayed send uses the socket as its context, so it does not run if the socket is
            // destroyed before the delay ends.
            if (answer.DelayMs > 0)
                QTimer::singleShot(answer.DelayMs, socket, send);
            else
                send();
        });
        // Sockets delete themselves once the client disconnects.
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    }

    QSslServer Server;
};

} // namespace pagelight::test
