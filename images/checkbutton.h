#pragma once

#include <QAbstractButton>
#include <QButtonGroup>

// Checks or unchecks a button that may sit in an exclusive group. Qt ignores unchecking the checked
// button of an exclusive group (or of auto-exclusive siblings), so for that moment the exclusivity is
// lifted and the group may be left with no button checked, as a batch command asks.
inline void setButtonChecked(QAbstractButton *b, bool f)
{
    if (f || !b->isChecked()) {
        b->setChecked(f);
        return;
    }
    if (QButtonGroup *g = b->group()) {
        const bool exclusive = g->exclusive();
        g->setExclusive(false);
        b->setChecked(false);
        g->setExclusive(exclusive);
    } else {
        const bool autoExclusive = b->autoExclusive();
        b->setAutoExclusive(false);
        b->setChecked(false);
        b->setAutoExclusive(autoExclusive);
    }
}
