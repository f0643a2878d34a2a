// The program's icon: one QIcon holding its three images (32x32 two-colour, 32x32 and 16x16 in
// sixteen colours). Never fails: a missing image only leaves the icon with fewer sizes.
#pragma once

#include <QIcon>

QIcon quilletIcon();
