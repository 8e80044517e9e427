#pragma once

#include "core/base/Bytes.h"

namespace tolvo_pdf::macos::testing {

/// A PDF of six pages whose boxes and rotations are stated in the ways that matter to the legacy import:
/// 0: media box and rotation 90 inherited from the root, crop box from an intermediate node;
/// 1: a fractional media box crossing the origin, rotation 180;
/// 2: a crop box larger than the media box, rotation 270;
/// 3: a page of 20000 by 30000 points;
/// 4: rotation -90; 5: rotation 450.
Bytes geometryDocument();

}  // namespace tolvo_pdf::macos::testing
