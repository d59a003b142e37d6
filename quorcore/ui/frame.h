// A plain container that can carry a 1-pixel outline.
#pragma once

#include <QColor>
#include <QFrame>
#include <optional>
#include <string_view>

namespace quorcore::ui {

// A frame whose optional outline is a one-pixel ring along its outer edge,
// inside the room it is given; its contents (its layout) start within the
// ring. Without an outline the frame draws nothing but its background.
class Frame : public QFrame {
 public:
  explicit Frame(QWidget* parent);

  void set_outline(std::optional<std::string_view> hex);
  std::optional<QColor> outline() const { return outline_; }

  // Whether what is placed inside decides the frame's size (the default).
  // Off, the frame is only as large as its own placement or a fixed size
  // makes it, and takes no room otherwise.
  void set_sized_by_contents(bool on);
  bool sized_by_contents() const { return sized_by_contents_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<QColor> outline_;
  bool sized_by_contents_ = true;
};

// A frame on `hex`, inside `parent`, not yet placed.
Frame* frame(QWidget* parent, std::optional<std::string_view> hex = std::nullopt);

}  // namespace quorcore::ui
