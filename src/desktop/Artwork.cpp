// Icons are built from separate drawings per size rather than scaled from one, so the small
// sizes stay crisp.
#include "desktop/Artwork.h"

#include <QPixmap>

QIcon ApplicationIcon() {
    QIcon icon;
    for (const char* file :
         {":/zembrik/zembrik32.xpm", ":/zembrik/zembrik48.xpm", ":/zembrik/zembrik64.xpm"}) {
        icon.addPixmap(QPixmap(file));
    }
    return icon;
}

QIcon BlankIcon() {
    return QIcon(QPixmap(":/zembrik/blank32.xpm"));
}
