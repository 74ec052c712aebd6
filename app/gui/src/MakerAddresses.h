// The maker's web addresses, all https, in this one place. The help page may be replaced by
// "HelpPage" in section "URL" of URL.cfg; everything else is fixed here.
#pragma once

namespace pagelight::maker {

inline constexpr const char* HomePage = "https://www.zelvano.example/";
inline constexpr const char* HelpPage = "https://www.zelvano.example/pagelight/help/";
inline constexpr const char* RecommendPage = "https://www.zelvano.example/products/";
inline constexpr const char* DownloadPage = "https://www.zelvano.example/pagelight/download/";
// The folder holding "update.ini" and "whatsnew.xml".
inline constexpr const char* UpdateFolder = "https://www.zelvano.example/pagelight/update/";

} // namespace pagelight::maker
