# The list grid: a dataset view shown in a sortable, editable table with a saved column layout.
list(APPEND app_sources
  grid/DataSetList.cpp
  grid/DataSetList.h
  grid/DataSetListModel.cpp
  grid/DataSetListModel.h
  grid/GridEditors.cpp
  grid/GridEditors.h
)
