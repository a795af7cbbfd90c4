#pragma once
// The Layers window and the timeline each show a tree view filling a user pane, with a model
// and a delegate the window owns.

#include <QAbstractItemView>
#include <QVBoxLayout>
#include <QWidget>

// Lays list out to fill host, the user pane it lives in.
inline void FillPaneWithList(QWidget* host, QWidget* list)
{
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list);
}

// The view goes with the window's widgets, later than its window: the model and delegate are
// let go from it before they are deleted, so neither outlives the view pointing at its window.
inline void ReleaseListView(QAbstractItemView* list, QObject* model, QObject* delegate)
{
    if (list) {
        list->setModel(nullptr);
        list->setItemDelegate(nullptr);
    }
    delete delegate;
    delete model;
}
