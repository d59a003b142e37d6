// A single-line entry whose natural width is counted in characters.
#pragma once

#include <QLineEdit>

namespace quorcore::ui {

// Natural width: `chars` times the width of the digit zero in its font, plus
// its outline and padding; stretched, it takes whatever room it is given.
class Entry : public QLineEdit {
 public:
  Entry(int chars, QWidget* parent);

  int chars() const { return chars_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  int chars_;
};

}  // namespace quorcore::ui
