// Helpers of the widget tests: recording prompt and shell, fixture files, modal-dialog answers.
#pragma once

#include "Prompt.h"

#include <QApplication>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <deque>
#include <functional>
#include <string>

namespace pagelight::test {

// Records every message box and answers questions from a queue (OK when empty).
class TRecordingPrompt : public TPrompt
{
public:
    TRecordingPrompt() { SetPrompt(this); }
    ~TRecordingPrompt() override { SetPrompt(nullptr); }
    bool AskOkCancel(QWidget*, const QString& text) override;
    void Warn(QWidget*, const QString& text) override { Texts << text; }
    QStringList Texts;
    std::deque<bool> Answers;
};

// Records what would be opened on the desktop.
class TRecordingShell : public TShell
{
public:
    TRecordingShell() { SetShell(this); }
    ~TRecordingShell() override { SetShell(nullptr); }
    bool OpenUrl(const QUrl& url) override
    {
        Urls << url;
        return true;
    }
    bool ShowItems(const QStringList& paths) override
    {
        Items << paths;
        return true;
    }
    QList<QUrl> Urls;
    QStringList Items;
};

// A PDF of `pages` pages, each with a few shapes and its number in dots so no page is blank.
std::string ManyPagePDF(int pages, int width = 300, int height = 400);
// Writes bytes to dir/name and returns the full name.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const std::string& bytes);

// Runs `answer` on the next modal dialog of type T once it is shown (polled every 20 ms, for
// up to 10 s); the test goes on meanwhile.
// Drops every answer that has not found its dialog yet (each test's end).
void CancelDialogAnswers();
QObject* DialogAnswerParent();

template <typename T> void WhenDialogShows(std::function<void(T*)> answer)
{
    auto* timer = new QTimer(DialogAnswerParent());
    auto started = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, answer, started] {
        if (++*started > 500) {
            timer->deleteLater();
            timer->stop();
            return;
        }
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            answer(dialog);
        }
    });
    timer->start(20);
}

// The shared log's text so far.
QString LogText();

} // namespace pagelight::test
