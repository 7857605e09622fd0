#pragma once

#include <QPushButton>

// A push button whose caption reads from top to bottom. The caption lives in a hidden, parentless text
// holder, whose size hints (transposed) size the button; the button's own text stays empty so the
// standard painting draws none.
class VPushButton : public QPushButton {
    Q_OBJECT
public:
    explicit VPushButton(const QString &text, QWidget *parent = nullptr);
    explicit VPushButton(QWidget *parent = nullptr);
    ~VPushButton() override;

    // Hides QAbstractButton::setText/text: the caption goes to the text holder.
    void setText(const QString &text);
    QString text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QPushButton *textHolder;

protected:
    void paintEvent(QPaintEvent *e) override;
};
