// The blank references of a job: the image bytes of an empty page for one size, format,
// resolution and quality. The renderer is deterministic, so each is made once per job and
// shared by every page and thread.
#pragma once

#include "vintrel/facade/OutputFormat.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

namespace pagelight {

struct TBlankKey
{
    double Width = 0; // points
    double Height = 0;
    vintrel::TOutputFormat Format = vintrel::TOutputFormat::BMP;
    int Resolution = 0;
    int Quality = 0;
    double Factor = 1.0;
    std::int64_t MaxRasterArea = 0;

    friend bool operator<(const TBlankKey& a, const TBlankKey& b)
    {
        return std::tie(a.Width, a.Height, a.Format, a.Resolution, a.Quality, a.Factor,
                        a.MaxRasterArea) < std::tie(b.Width, b.Height, b.Format, b.Resolution,
                                                    b.Quality, b.Factor, b.MaxRasterArea);
    }
};

class TBlankReferences
{
public:
    using TBytes = std::shared_ptr<const std::string>;

    // The reference for the key, made by `make` the first time. Two threads asking for a new key
    // at once may both make it; the results are the same bytes and the first one is kept.
    TBytes Get(const TBlankKey& key, const std::function<std::string()>& make)
    {
        {
            const std::lock_guard guard(FLock);
            const auto found = FKnown.find(key);
            if (found != FKnown.end())
                return found->second;
        }
        auto made = std::make_shared<const std::string>(make());
        const std::lock_guard guard(FLock);
        // Pages of many sizes would keep one reference each (a BMP one is megabytes): start
        // over past a few; a reference made again is the same bytes.
        if (FKnown.size() >= MaxKept)
            FKnown.clear();
        return FKnown.emplace(key, std::move(made)).first->second;
    }

    // How many references were made (tests).
    std::size_t Count() const
    {
        const std::lock_guard guard(FLock);
        return FKnown.size();
    }

private:
    static constexpr std::size_t MaxKept = 16;
    mutable std::mutex FLock;
    std::map<TBlankKey, TBytes> FKnown;
};

} // namespace pagelight
