// The grid a line filter's page is laid out on: the line-filter picture at the top left, the page's
// own controls in columns 1 and 2, and the search boxes every such page ends with.
#pragma once

class QGridLayout;
class QWidget;

class KVBLineFilterLayout {
public:
    // Lays the grid on window and puts the picture in its first column.
    explicit KVBLineFilterLayout(QWidget* window);

    // Gives control the id and places it at row, col over colSpan columns.
    void Add(QWidget* control, int id, int row, int col, int colSpan = 1);

    // "Whole String" (wholeStringId), "Match Case", "Use Wildcards" and "Use Regular Expressions" with
    // the options button beside it, from row on; the row below them takes the height left.
    void AddSearchBoxes(int row, int wholeStringId);

private:
    QWidget* window_;
    QGridLayout* layout_;
};
