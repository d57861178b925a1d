// What every build's streams share: the kind standard output was bound as.
#include "platform/streams.h"

namespace platform {
namespace {

StreamKind boundKind = StreamKind::PagedPipe;
bool outputBound = false;

}  // namespace

void NoteBoundStandardOutput(StreamKind kind) {
  boundKind = kind;
  outputBound = true;
}

bool BoundStandardOutputKind(StreamKind& kind) {
  kind = boundKind;
  return outputBound;
}

}  // namespace platform
