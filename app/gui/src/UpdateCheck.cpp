/*
 * Provides three helpers for the update check that need no window: a dotted version comparison, a
 * small INI reader and a guarded HTTPS download. CompareVersions normalises each part with
 * NumberPart and orders the parts with CompareNumbers, so numbers of any length compare without
 * converting to integers. DownloadFile drives a QNetworkReply inside a local event loop. Its
 * timers and signal handlers share one failed flag and abort the reply. The data goes through
 * QSaveFile and is committed only when nothing failed.
 */
#include "UpdateCheck.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QStringList>
#include <QTimer>

#include <cmath>

namespace pagelight {

namespace {

// A version part as a number without leading zeros, or empty when it is not all digits.
QString NumberPart(const QString& part)
{
    if (part.isEmpty())
        return {};
    for (QChar c : part)
        if (c < u'0' || c > u'9')
            return {};
    qsizetype first = 0;
    // Strips leading zeros but always keeps the last digit, so 007 becomes 7 and 000 becomes 0.
    while (first + 1 < part.size() && part[first] == u'0')
        ++first;
    return part.mid(first);
}

// Compares digit strings without leading zeros of any length (no overflow).
int CompareNumbers(const QString& a, const QString& b)
{
    // With no leading zeros, a longer digit string is the larger number. Equal lengths compare
    // digit by digit, so 10 beats 9 and 12 beats 11.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int order = QString::compare(a, b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

} // namespace

int CompareVersions(const QString& current, const QString& latest)
{
    // A blank text splits into one empty part, and a doubled dot produces an empty part. Both
    // cases return VersionUnreadable.
    const QStringList a = current.trimmed().split(u'.');
    const QStringList b = latest.trimmed().split(u'.');
    QStringList numbersA, numbersB;
    for (const QString& part : a) {
        numbersA << NumberPart(part);
        if (numbersA.last().isEmpty())
            return VersionUnreadable;
    }
    for (const QString& part : b) {
        numbersB << NumberPart(part);
        if (numbersB.last().isEmpty())
            return VersionUnreadable;
    }
    const qsizetype parts = std::max(numbersA.size(), numbersB.size());
    for (qsizetype i = 0; i < parts; ++i) {
        const QString x = i < numbersA.size() ? numbersA[i] : QStringLiteral("0");
        const QString y = i < numbersB.size() ? numbersB[i] : QStringLiteral("0");
        // Example: current 1.5.2 against latest 1.6 is equal at 1, then 5 against 6 gives -1,
        // which returns LatestIsNewer. 1.5 against 1.5.0 pads the missing part with 0 and returns
        // VersionsEqual.
        const int order = CompareNumbers(x, y);
        if (order != 0)
            return order > 0 ? LatestIsOlder : LatestIsNewer;
    }
    return VersionsEqual;
}

QString ReadIniValue(const QString& file, const QString& section, const QString& key,
                     const QString& defaultValue)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return defaultValue;
    // Profile files are small; a larger one is not ours and is read only this far.
    const QByteArray bytes = in.read(1 << 20);
    bool inSection = false;
    for (const QByteArray& rawLine : bytes.split('\n')) {
        // Trimming also removes a carriage return left over from CRLF line ends.
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        // A later header with the same name enters the section again, and any other header leaves
        // it.
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            inSection =
                line.mid(1, line.size() - 2).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        if (line.left(equals).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(equals + 1).trimmed();
    }
    return defaultValue;
}

bool DownloadFile(const QUrl& address, const QString& localFile, const TDownloadOptions& options,
                  const std::atomic<bool>& stop, const std::function<void(int)>& progress)
{
    // A stop requested before the start returns at once and leaves the local file untouched.
    if (address.scheme().compare("https", Qt::CaseInsensitive) != 0 || !address.isValid() || stop)
        return false;

    QNetworkAccessManager manager;
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(options.IdleTimeoutMs);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!options.ExtraAuthorities.isEmpty())
        tls.addCaCertificates(options.ExtraAuthorities);
    request.setSslConfiguration(tls);

    // QSaveFile writes to a temporary file. Only commit replaces the target, and cancelWriting
    // discards the temporary file.
    QSaveFile out(localFile);
    if (!out.open(QIODevice::WriteOnly))
        return false;

    bool failed = false;
    qint64 written = 0;
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QTimer total;
    total.setSingleShot(true);
    // Each guard sets failed before calling abort, so the outcome depends on the flag and not on
    // the error the reply reports.
    QObject::connect(&total, &QTimer::timeout, reply, [&] {
        failed = true;
        reply->abort();
    });
    QTimer stopWatch;
    // Polls every 50 ms, because the atomic stop flag has no signal of its own.
    QObject::connect(&stopWatch, &QTimer::timeout, reply, [&] {
        if (stop) {
            failed = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        const QByteArray chunk = reply->readAll();
        written += chunk.size();
        // The running total is checked before the chunk is written. This stops a server that sends
        // no size at MaxBytes.
        if (written > options.MaxBytes || out.write(chunk) != chunk.size()) {
            failed = true;
            reply->abort();
        }
    });
    QObject::connect(
        reply, &QNetworkReply::downloadProgress, reply, [&](qint64 received, qint64 size) {
            // A declared size over the cap aborts before the body arrives. An unknown size is
            // reported as -1 and passes this check.
            if (size > options.MaxBytes) {
                failed = true;
                reply->abort();
                return;
            }
            // The percent is rounded; for example, 512 of 2048 bytes gives 25.
            if (progress && !stop && received > 0 && size > 0)
                progress(static_cast<int>(std::lround(static_cast<double>(received) * 100.0 /
                                                      static_cast<double>(size))));
        });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    total.start(options.TotalTimeoutMs);
    stopWatch.start(50);
    // The loop runs until the reply finishes. A reply that has already finished skips the loop.
    if (!reply->isFinished())
        loop.exec();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!failed && reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
        // Writes any data left unread after the last readyRead, under the same byte cap.
        const QByteArray rest = reply->readAll();
        written += rest.size();
        failed = written > options.MaxBytes || out.write(rest) != rest.size();
    } else
        failed = true;
    reply->deleteLater();
    // A stop set after the reply finished still discards the temporary file.
    if (failed || stop) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

} // namespace pagelight
