#include "app/Closing.h"

namespace vz {

std::atomic<bool> isCloseing{false};

}  // namespace vz
