/*
 * Helpers the widget tests share: a prompt that records every text and answers questions from a
 * queue, a builder of multi-page PDF bytes that hands its text to BuildPDF, a file writer, a
 * parent object for pending dialog-answer timers, and a reader of the shared log. WhenDialogShows
 * in the header parents each of its timers to DialogAnswerParent, so CancelDialogAnswers can
 * delete every timer still waiting when a test ends. LogText reads the log file from the start on
 * each call.
 */
#include "GuiTestSupport.h"

#include "PDFTemplate.h"

#include "pagelight/core/Log.h"

#include <QFile>

namespace pagelight::test {

// The text is recorded before answering, so questions show up in Texts just as warnings do. An
// empty queue answers OK, so a test only queues answers for the questions it wants refused.
bool TRecordingPrompt::AskOkCancel(QWidget*, const QString& text)
{
    Texts << text;
    if (Answers.empty())
        return true;
    const bool answer = Answers.front();
    Answers.pop_front();
    return answer;
}

// Page i is object 3+2i and its content stream is the next object; for example, 2 pages give the
// kids "3 0 R 5 0 R " and streams 4 and 6. The {len}, {xref}, {size} and {startxref} markers are
// passed to BuildPDF unfilled.
std::string ManyPagePDF(int pages, int width, int height)
{
    std::string objects = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    std::string kids;
    for (int i = 0; i < pages; ++i)
        kids += std::to_string(3 + 2 * i) + " 0 R ";
    objects += "2 0 obj\n<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
               " >>\nendobj\n";
    // Page i gets i % 20 + 1 dots, 12 points apart, so page 0 and page 20 draw the same number of
    // dots.
    for (int i = 0; i < pages; ++i) {
        const int page = 3 + 2 * i;
        // A filled bar 40 points high and 20 points in from each side; at the default width of 300
        // it is 260 wide.
        std::string content = "0.2 0.4 0.8 rg 20 20 " + std::to_string(width - 40) + " 40 re f\n";
        // The page number as a row of dots, so every page differs.
        for (int d = 0; d <= i % 20; ++d)
            content += std::to_string(30 + d * 12) + " 100 8 8 re f\n";
        // A 4-point black line across the page; at the default height of 400 it runs from y=340
        // down to y=200.
        content += "0 0 0 RG 4 w 30 " + std::to_string(height - 60) + " m " +
                   std::to_string(width - 30) + " " + std::to_string(height - 200) + " l S\n";
        objects += std::to_string(page) + " 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " +
                   std::to_string(width) + " " + std::to_string(height) + "] /Contents " +
                   std::to_string(page + 1) + " 0 R >>\nendobj\n";
        objects += std::to_string(page + 1) + " 0 obj\n<< /Length {len} >>\nstream\n" + content +
                   "endstream\nendobj\n";
    }
    objects += "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\nstartxref\n{startxref}\n%%EOF\n";
    return BuildPDF(objects);
}

QString WriteFile(const QTemporaryDir& dir, const QString& name, const std::string& bytes)
{
    const QString path = dir.filePath(name);
    QFile out(path);
    // A failed open is ignored and the path is still returned, so the failure only shows when
    // something later reads the file.
    if (out.open(QIODevice::WriteOnly))
        out.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
}

QObject* DialogAnswerParent()
{
    // Created once and never deleted, so it outlives every test; timers parented to it stay alive
    // until CancelDialogAnswers removes them.
    static QObject* parent = new QObject;
    return parent;
}

void CancelDialogAnswers()
{
    // Deleting a timer also drops its connected answer, so a dialog shown later is not answered by
    // a test that has already ended.
    for (QObject* timer : DialogAnswerParent()->children())
        delete timer;
}

QString LogText()
{
    TLog* log = SharedLog();
    // Returns empty text when no shared log is open.
    if (!log)
        return {};
    QFile in(QString::fromStdString(log->FileName().string()));
    return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()) : QString();
}

} // namespace pagelight::test
