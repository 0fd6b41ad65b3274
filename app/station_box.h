// The station box: a view of the station lines themselves, showing each
// line's name part. A list of a million stations then costs no item object
// and no copied name per row. Call Reload() after the lines changed.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QString>
#include <string>
#include <vector>

class StationBox : public QListView {
  Q_OBJECT

 public:
  StationBox(const std::vector<std::string>* lines, QWidget* parent);

  void Reload();
  int count() const;
  int currentRow() const;       // -1: none
  void setCurrentRow(int row);  // selects that row alone; -1 clears
  bool RowSelected(int row) const;
  QString Name(int row) const;

 private:
  class Names : public QAbstractListModel {
   public:
    Names(const std::vector<std::string>* lines, QObject* parent) : QAbstractListModel(parent), lines_(lines) {}
    int rowCount(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void Reload();

   private:
    const std::vector<std::string>* lines_;
  };
  Names* names_;
};
