/*
 * Routes message boxes and desktop actions through the TPrompt and TShell interfaces so tests can
 * swap them. Prompt() and Shell() return a replacement set by SetPrompt or SetShell, else a
 * function-local default built on QMessageBox, QDesktopServices and the session D-Bus. The free
 * helpers tidy their input and then call Shell(), so a replaced shell receives every open and show
 * request.
 */
#include "Prompt.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

namespace pagelight {

namespace {

class TBoxPrompt final : public TPrompt
{
public:
    bool AskOkCancel(QWidget* parent, const QString& text) override
    {
        // Ok is offered and is also the default button. Cancel, Escape or closing the box returns
        // something other than Ok, which gives false.
        return QMessageBox::question(parent, QStringLiteral("Pagelight"), text,
                                     QMessageBox::Ok | QMessageBox::Cancel,
                                     QMessageBox::Ok) == QMessageBox::Ok;
    }
    void Warn(QWidget* parent, const QString& text) override
    {
        QMessageBox::warning(parent, QStringLiteral("Pagelight"), text);
    }
};

class TDesktopShell final : public TShell
{
public:
    bool OpenUrl(const QUrl& url) override
    {
        const QString scheme = url.scheme().toLower();
        if (scheme != "http" && scheme != "https" && scheme != "file")
            return false;
        return QDesktopServices::openUrl(url);
    }
    bool ShowItems(const QStringList& paths) override
    {
        QStringList uris;
        for (const QString& path : paths)
            uris << QUrl::fromLocalFile(path).toString();
        // Asks the file manager on the session bus to select the items. The paths are sent as file
        // URIs, and the second argument is an empty string.
        QDBusMessage call = QDBusMessage::createMethodCall(
            "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems");
        call << uris << QString();
        // Waits at most 3000 ms for a reply, so an unresponsive bus blocks the caller for at most
        // three seconds.
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
        // No file manager on the bus: open the folder that holds the first item.
        if (paths.isEmpty())
            return false;
        return OpenUrl(QUrl::fromLocalFile(QFileInfo(paths.first()).absolutePath()));
    }
};

TPrompt* CurrentPrompt = nullptr;
TShell* CurrentShell = nullptr;

} // namespace

TPrompt& Prompt()
{
    static TBoxPrompt boxes;
    // The pointer from SetPrompt is not deleted here, so it must outlive its use. When it is
    // nullptr, the static default is returned.
    return CurrentPrompt ? *CurrentPrompt : boxes;
}

TShell& Shell()
{
    static TDesktopShell desktop;
    return CurrentShell ? *CurrentShell : desktop;
}

void SetPrompt(TPrompt* prompt)
{
    CurrentPrompt = prompt;
}
void SetShell(TShell* shell)
{
    CurrentShell = shell;
}

bool OpenWebAddress(const QString& address)
{
    const QUrl url(address.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    // The host check rejects text that parses only as a relative URL, such as a bare word. The
    // file scheme is also refused here, even though the shell would accept it.
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https"))
        return false;
    return Shell().OpenUrl(url);
}

bool ShowInFileManager(const QString& path)
{
    QString clean = QDir::cleanPath(path);
    return Shell().ShowItems({clean});
}

bool OpenFolder(const QString& folder)
{
    return Shell().OpenUrl(QUrl::fromLocalFile(QDir::cleanPath(folder)));
}

} // namespace pagelight
