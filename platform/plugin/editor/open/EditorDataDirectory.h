#pragma once

#include <string>

namespace tolvo_pdf::macos {

/// The application's data directory (the stand-in for Application Support), under which every editor keeps its
/// recovery folder "TolvoPDF/recovery". The registration adopts the host's value before any editor exists; an
/// editor reads it when it prepares or opens a document. Any thread.
void adoptEditorDataDirectory(std::string directory);
std::string editorDataDirectory();

}  // namespace tolvo_pdf::macos
