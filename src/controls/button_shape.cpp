#include "controls/button_shape.h"

#include <algorithm>
#include <vector>

#include "win/unique.h"

namespace quillfence {
namespace {

// A cut between two corner pixels, both included, given in either order.
struct Cut {
  int x1, y1, x2, y2;
};

}  // namespace

HRGN MakeButtonShape(std::int32_t buttonType, int width, int height, UINT dpi) {
  // The cuts are given on the grid of pixels at 96 dpi.
  const DpiGrid grid{width, height, dpi};
  const int w = grid.Width();
  const int h = grid.Height();
  std::vector<Cut> cuts;
  switch (buttonType) {
    case 1:
      cuts = {
          {0, 0, 0, 0}, {w - 1, 0, w - 1, 0}, {0, h - 1, 0, h - 1}, {w - 1, h - 1, w - 1, h - 1}};
      break;
    case 3:
    case 4:
      // The two-pixel runs of the top and bottom rows first, then the outer columns.
      cuts = {
          {0, 0, 1, 0}, {w - 2, 0, w - 1, 0}, {0, h - 1, 1, h - 1}, {w - 2, h - 1, w - 1, h - 1},
          {0, 1, 0, 1}, {w - 1, 1, w - 1, 1}, {0, h - 2, 0, h - 2}, {w - 1, h - 2, w - 1, h - 2}};
      break;
    case 5:
      cuts = {{0, h - 1, 0, h - 1}, {w - 1, 0, w - 1, 0}};
      break;
    default:
      break;
  }
  UniqueRgn shape(::CreateRectRgn(0, 0, width, height));
  UniqueRgn work(::CreateRectRgn(0, 0, 0, 0));
  for (const Cut& cut : cuts) {
    UniqueRgn piece(::CreateRectRgn(
        grid.ToX(std::min(cut.x1, cut.x2)), grid.ToY(std::min(cut.y1, cut.y2)),
        grid.ToX(std::max(cut.x1, cut.x2) + 1), grid.ToY(std::max(cut.y1, cut.y2) + 1)));
    ::CombineRgn(work.get(), shape.get(), piece.get(), RGN_DIFF);
    std::swap(shape, work);
  }
  return shape.release();
}

}  // namespace quillfence
