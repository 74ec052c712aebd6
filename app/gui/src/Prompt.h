// Message boxes and the desktop's handlers, behind small interfaces the tests replace.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

namespace pagelight {

// Message boxes, all captioned "Pagelight".
class TPrompt
{
public:
    virtual ~TPrompt() = default;
    // A question with OK and Cancel; true on OK.
    virtual bool AskOkCancel(QWidget* parent, const QString& text) = 0;
    // A notice with an OK button.
    virtual void Warn(QWidget* parent, const QString& text) = 0;
};

// The desktop: the URL handler and the file manager.
class TShell
{
public:
    virtual ~TShell() = default;
    // Opens the address with the desktop's handler; only file, http and https are passed on.
    virtual bool OpenUrl(const QUrl& url) = 0;
    // Shows the file manager with the items selected.
    virtual bool ShowItems(const QStringList& paths) = 0;
};

TPrompt& Prompt();
TShell& Shell();
// Replaces the prompt or shell (tests); nullptr restores the desktop's.
void SetPrompt(TPrompt* prompt);
void SetShell(TShell* shell);

// Web addresses the program opens: http and https only, never a command line built from text.
bool OpenWebAddress(const QString& address);
// Shows the folder (or file) selected in the file manager.
bool ShowInFileManager(const QString& path);
// Opens the folder itself.
bool OpenFolder(const QString& folder);

} // namespace pagelight
