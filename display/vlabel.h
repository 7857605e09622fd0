#pragma once

#include <QLabel>

// A label whose text reads from top to bottom, for narrow columns beside the image view.
class VLabel : public QLabel {
    Q_OBJECT
public:
    explicit VLabel(QWidget *parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    explicit VLabel(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *e) override;
};

// Draws text rotated by 90 degrees and centred over a widget of size w x h.
void drawVerticalText(QWidget *w, const QString &text);
