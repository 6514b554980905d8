/*
 * Draws a label's caption shortened to fit, working the shortened text out anew at each paint from
 * the label's font and contents width at that moment.
 */
#include "frontends/windowed/qt_controls.h"

#include <QPainter>
#include <QStyle>


namespace vorn {

QString ShownCaption(const QLabel& label) {
    return label.fontMetrics().elidedText(label.text(), Qt::ElideMiddle, label.contentsRect().width());
}

void ElidingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), ShownCaption(*this), foregroundRole());
}

}  // namespace vorn
