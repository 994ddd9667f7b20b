/*
 * Routes free-space queries to a replaceable function when one is set, otherwise to the system.
 */
#include "platform/disk_space.h"

#include <utility>

namespace platform {
namespace {

FreeDiskSpaceFigure& TestFigure() {
  static FreeDiskSpaceFigure figure;
  return figure;
}

}  // namespace

std::optional<std::uint64_t> FreeDiskSpace(const std::string& folder) {
  // An empty std::function tests false, so the system is asked.
  if (const FreeDiskSpaceFigure& figure = TestFigure()) return figure(folder);
  return SystemFreeDiskSpace(folder);
}

void SetFreeDiskSpaceForTesting(FreeDiskSpaceFigure figure) {
  TestFigure() = std::move(figure);
}

}  // namespace platform
