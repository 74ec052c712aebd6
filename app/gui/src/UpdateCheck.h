// The pieces of the update check that need no window: version comparison, INI values and the
// guarded download.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>

namespace pagelight {

// Outcomes of CompareVersions.
inline constexpr int VersionsEqual = 0;
inline constexpr int LatestIsOlder = 1;
inline constexpr int LatestIsNewer = 2;
inline constexpr int VersionUnreadable = -1;

// Compares dotted versions part by part as whole numbers, a missing part counting as 0, so
// 1.6 is newer than 1.5.2 and 1.5.10 newer than 1.5.2. A text with an empty part or a part that
// is not all digits (an empty text included) gives VersionUnreadable.
int CompareVersions(const QString& current, const QString& latest);

// INI value with the profile rules: section and key names without regard to case, the first
// match wins, values trimmed. The default when the file, section or key is missing.
QString ReadIniValue(const QString& file, const QString& section, const QString& key,
                     const QString& defaultValue);

struct TDownloadOptions
{
    // Certificates trusted besides the system's (tests trust their own local server).
    QList<QSslCertificate> ExtraAuthorities;
    // No data for this long ends the download, as does the whole taking longer than TotalMs.
    int IdleTimeoutMs = 15000;
    int TotalTimeoutMs = 60000;
    qint64 MaxBytes = 1 << 20;
};

// Downloads an https address into `localFile`, written under a temporary name and renamed once
// complete. False for another scheme, a certificate failure, an HTTP status other than 2xx, a
// timeout, more than MaxBytes, or a stop; the old local file then stays as it was. `progress`
// receives percents (0..100) when the size is known. Runs its own event loop: call it from a
// worker thread (or a test).
bool DownloadFile(const QUrl& address, const QString& localFile, const TDownloadOptions& options,
                  const std::atomic<bool>& stop, const std::function<void(int)>& progress = {});

} // namespace pagelight
