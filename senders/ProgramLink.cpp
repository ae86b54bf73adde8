/*
 * Builds a label that opens address outside the program when clicked; parent owns it.
 */
#include "senders/ProgramLink.h"

#include <QLabel>

QLabel* KVBProgramLink(QWidget* parent, const char* address) {
    auto* link = new QLabel(QString("<a href=\"%1\">%1</a>").arg(address), parent);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    link->setOpenExternalLinks(true);
    return link;
}
