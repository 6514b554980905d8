#pragma once
// The captions of the pass's failure boxes.

namespace vorn {

inline constexpr const char* DownloadErrorCaption = "Unable to download...";
inline constexpr const char* ManifestErrorCaption = "Error in XML file!";

}  // namespace vorn
