# The viewer feature of the desktop program: the scrolling surface, the PDF viewer with its page
# cache, the viewer frame with its button bar, and the window of `tallywise --view`.
list(APPEND app_sources
  viewer/BaseViewer.cpp
  viewer/BaseViewer.h
  viewer/PDFViewer.cpp
  viewer/PDFViewer.h
  viewer/PDFViewerFrame.cpp
  viewer/PDFViewerFrame.h
  viewer/TfraPDFViewer.ui
  viewer/ViewerWindow.cpp
  viewer/ViewerWindow.h
)
