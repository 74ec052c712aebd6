// The front end's few questions to the engine, asked on worker threads only: the interface
// thread never reads or renders a PDF.
#pragma once

#include <QString>

#include <atomic>
#include <string>

namespace pagelight {

// 0 when the file opens with the password; otherwise the facade's failure: 401 missing or
// unreadable, 404 password not accepted, 409 damaged.
int ProbeFile(const QString& fileName, const QString& password);

// Media width and height of page 1 in points (0, 0 when the file does not open).
void GetFirstPageSize(const QString& fileName, const QString& password, double& width,
                      double& height);

// Page count of a file that opens with the password (0 otherwise), and the media size of its
// page 1 in points (GetFirstPageSize, kept with the row so the options dialog needs no read).
int GetPageCountAndSize(const QString& fileName, const QString& password, double& firstWidth,
                        double& firstHeight);

// Page p at 72 dpi as JPEG; a render equal to the blank page of its size is tried once more.
// Empty when the facade gives nothing.
std::string RenderThumbnailPage(int page, const QString& fileName, const QString& password,
                                const std::atomic<bool>& stop);

} // namespace pagelight
