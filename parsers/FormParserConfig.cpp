/*
 * Lays out a property page that shows one fixed-size icon and no input controls.
 */
#include "parsers/FormParserConfig.h"

#include "framework/ui/Resources.h"

#include <QGridLayout>
#include <QLabel>

namespace {} // namespace

void CKVBFormParserConfig::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(IDI_KVB_FORM_PARSER_PAGE).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    layout->addWidget(icon, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    // Row 1 and column 1 take the spare space, which keeps the icon in the corner.
    layout->setRowStretch(1, 1);
    layout->setColumnStretch(1, 1);
}
