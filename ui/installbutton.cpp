#include "installbutton.h"

InstallButton::InstallButton(QWidget *parent) : QPushButton(parent)
{
    setFlat(false);
    setEnabled(true);
    setMinimumHeight(30);
    // Enter presses it as Space does, once Tab has reached it.
    setAutoDefault(true);
}
