#pragma once

#include <memory>

#include <litehtml.h>
#include <el_anchor.h>

namespace tf {

// The engine's `a` element, whose boxes on each line span its runs wherever
// they stand: in right-to-left text its first run is not its leftmost, and
// the engine's own boxes (from the first run's left to the last one's right)
// would then miss the pointer.
class el_bidi_anchor : public litehtml::el_anchor {
public:
    explicit el_bidi_anchor(const std::shared_ptr<litehtml::document>& doc);

    void get_inline_boxes(litehtml::position::vector& boxes) override;
};

} // namespace tf
