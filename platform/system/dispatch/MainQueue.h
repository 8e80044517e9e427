#pragma once

namespace tolvo_pdf::macos {

/// True while an application object exists and the main queue can reach its event loop. Main thread only.
bool mainQueueIsLive();

}  // namespace tolvo_pdf::macos
