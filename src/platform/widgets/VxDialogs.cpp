#include "platform/widgets/VxDialogs.h"

#include "platform/widgets/VxInput.h"
#include "platform/widgets/VxWidgetsInternal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QTreeView>

#include <algorithm>
#include <cmath>

#include <QEventLoop>
#include <QTimer>

namespace VxWidgets {

namespace {

QString Q(const std::wstring& s)
{
    return QString::fromStdWString(s);
}

// An alert stands centred across its screen with a third of the spare height above it and two
// thirds below, where the eye looks first, rather than where the toolkit centres dialogs on
// their parent. The move is made once the box knows its size and before it is mapped.
class PlacedMessageBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        Rect area = GetMainScreenFacts().available;
        QWidget* parent = parentWidget();
        QScreen* screen = parent ? parent->screen() : nullptr;
        if (screen && screen != QGuiApplication::primaryScreen()) {
            const QRect a = screen->availableGeometry();
            area = Rect{a.left(), a.top(), a.left() + a.width(), a.top() + a.height()};
        }
        if (area.Width() <= 0 || area.Height() <= 0)
            return;
        const QSize size = frameGeometry().size();
        move(area.left + (area.Width() - size.width()) / 2,
             area.top + std::max(0, (area.Height() - size.height()) / 3));
    }
};

QPointer<QMessageBox> s_alert;
QAbstractButton* s_alertButtons[3] = {nullptr, nullptr, nullptr};
QPointer<QColorDialog> s_picker;

} // namespace

int RunStandardAlert(const AlertSpec& spec)
{
    PlacedMessageBox box(QMessageBox::Warning, QString(), Q(spec.message), QMessageBox::NoButton,
                         QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    // A file name or a user's text may look like markup: never let the label interpret it.
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(Q(spec.explanation));
    if (auto* info = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        info->setTextFormat(Qt::PlainText);

    const int count = std::clamp(spec.buttonCount, 1, 3);
    QAbstractButton* buttons[3] = {nullptr, nullptr, nullptr};
    buttons[0] = spec.defaultText.empty()
                     ? box.addButton(QMessageBox::Ok)
                     : box.addButton(Q(spec.defaultText), QMessageBox::AcceptRole);
    if (count >= 2)
        buttons[1] = spec.cancelText.empty()
                         ? box.addButton(QMessageBox::Cancel)
                         : box.addButton(Q(spec.cancelText), QMessageBox::RejectRole);
    if (count >= 3)
        buttons[2] = spec.otherText.empty()
                         ? box.addButton(QMessageBox::Discard)
                         : box.addButton(Q(spec.otherText), QMessageBox::DestructiveRole);
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons[0]));
    box.setEscapeButton(buttons[1] ? buttons[1] : buttons[0]);

    QPointer<QMessageBox> previous = s_alert;
    QAbstractButton* previousButtons[3] = {s_alertButtons[0], s_alertButtons[1], s_alertButtons[2]};
    s_alert = &box;
    std::copy(buttons, buttons + 3, s_alertButtons);
    box.exec();
    s_alert = previous;
    std::copy(previousButtons, previousButtons + 3, s_alertButtons);

    QAbstractButton* hit = box.clickedButton();
    if (hit && hit == buttons[0])
        return 0;
    if (hit && hit == buttons[2])
        return 2;
    return 1;
}

bool ClickAlertButton(int result)
{
    if (!s_alert || result < 0 || result > 2 || !s_alertButtons[result])
        return false;
    s_alertButtons[result]->click();
    return true;
}

namespace {

// The innermost RunEventLoopHoldingUserInput's loop; main thread only.
QPointer<QEventLoop> s_holdingLoop;

} // namespace

void RunEventLoopHoldingUserInput(double seconds)
{
    if (!QCoreApplication::instance())
        return;
    QEventLoop loop;
    QTimer::singleShot(std::max(0, int(std::ceil(seconds * 1000.0))), Qt::PreciseTimer, &loop,
                       &QEventLoop::quit);
    const QPointer<QEventLoop> outer = s_holdingLoop;
    s_holdingLoop = &loop;
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    s_holdingLoop = outer;
}

void WakeEventLoopHoldingUserInput()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // Taken up on the main thread, where the loop runs; with no loop then, it does nothing.
    QMetaObject::invokeMethod(
        app,
        [] {
            if (s_holdingLoop)
                s_holdingLoop->quit();
        },
        Qt::QueuedConnection);
}

bool RunColorPicker(std::array<uint16_t, 3>& rgb, const std::wstring& prompt)
{
    QColorDialog dialog(QColor(QRgba64::fromRgba64(rgb[0], rgb[1], rgb[2], 0xffff)),
                        QApplication::activeWindow());
    dialog.setWindowTitle(Q(prompt));
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    QPointer<QColorDialog> previous = s_picker;
    s_picker = &dialog;
    const int answer = dialog.exec();
    s_picker = previous;
    if (answer != QDialog::Accepted)
        return false;
    // The picker works in 8 bits a channel: a colour the user left as it was keeps its full
    // 16 bits rather than coming back rounded.
    const QColor start(QRgba64::fromRgba64(rgb[0], rgb[1], rgb[2], 0xffff));
    const QColor chosen = dialog.selectedColor();
    if (chosen.rgb() == start.rgb())
        return true;
    const QRgba64 wide = chosen.rgba64();
    rgb = {wide.red(), wide.green(), wide.blue()};
    return true;
}

bool AnswerColorPicker(bool accept, const std::array<uint16_t, 3>& rgb)
{
    if (!s_picker)
        return false;
    if (!accept) {
        s_picker->reject();
        return true;
    }
    s_picker->setCurrentColor(QColor(QRgba64::fromRgba64(rgb[0], rgb[1], rgb[2], 0xffff)));
    s_picker->accept();
    return true;
}

bool IsPackageName(const std::wstring& name)
{
    return Q(name).endsWith(QStringLiteral(".ldoc"), Qt::CaseInsensitive);
}

namespace {

// Lists what the caller's rule lets through and shows document packages as plain items, so
// the view neither offers to open them as folders nor lists their insides.
class PackageProxy : public QSortFilterProxyModel
{
public:
    explicit PackageProxy(const FileDialogSpec& spec, QObject* parent)
        : QSortFilterProxyModel(parent), m_spec(spec)
    {}
    int type = 0;

    void Refilter() { invalidateFilter(); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (IsPackageIndex(index.siblingAtColumn(0))) {
            if (role == Qt::DecorationRole && index.column() == 0)
                return m_icons.icon(QAbstractFileIconProvider::File);
            // The type column: a document, not a folder.
            if (role == Qt::DisplayRole && index.column() == 2)
                return QStringLiteral("Document");
        }
        return QSortFilterProxyModel::data(index, role);
    }

    bool hasChildren(const QModelIndex& parent) const override
    {
        if (IsPackageIndex(parent))
            return false;
        return QSortFilterProxyModel::hasChildren(parent);
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        auto* fs = qobject_cast<QFileSystemModel*>(sourceModel());
        if (!fs || !m_spec.listed)
            return true;
        const QModelIndex index = fs->index(row, 0, parent);
        const QString name = fs->fileName(index);
        const bool folder = fs->isDir(index);
        // The path up to the folder shown must stay, whatever its name.
        const QString root = fs->rootPath();
        const QString path = fs->filePath(index);
        if (folder && (root == path || root.startsWith(path + QLatin1Char('/')) || path == "/"))
            return true;
        return m_spec.listed(name.toStdWString(), folder,
                             folder && IsPackageName(name.toStdWString()), type);
    }

private:
    bool IsPackageIndex(const QModelIndex& proxyIndex) const
    {
        if (!proxyIndex.isValid())
            return false;
        auto* fs = qobject_cast<QFileSystemModel*>(sourceModel());
        const QModelIndex source = mapToSource(proxyIndex);
        return fs && fs->isDir(source) && IsPackageName(fs->fileName(source).toStdWString());
    }

    const FileDialogSpec& m_spec;
    QFileIconProvider m_icons;
};

// A document package whose name is typed and confirmed is the answer, as one activated in the
// list is: QFileDialog itself would go into it as into any folder.
class PackageFileDialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;
    bool packagesChosen = false;
    QString* chosenPackage = nullptr;

    void accept() override
    {
        // The names in the field are the answer, as the user sees them. The list's selection
        // is not: the toolkit keeps it in step with the names typed by comparing the list's
        // rows with the file model's, which never match through our proxy, so as the user
        // types it drops names already selected and may end up holding only one of them.
        // With no selection the toolkit reads the field itself, and names every one there
        // that does not exist instead of passing over it.
        auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if ((fileMode() == QFileDialog::ExistingFiles || fileMode() == QFileDialog::ExistingFile) &&
            edit && !edit->text().trimmed().isEmpty()) {
            if (auto* list = findChild<QListView*>(QStringLiteral("listView")))
                list->selectionModel()->clearSelection();
        }
        const QStringList files = selectedFiles();
        if (packagesChosen && chosenPackage && files.size() == 1 &&
            QFileInfo(files.front()).isDir() &&
            IsPackageName(QDir(files.front()).dirName().toStdWString())) {
            *chosenPackage = QDir::cleanPath(files.front());
            done(QDialog::Accepted);
            return;
        }
        QFileDialog::accept();
    }
};

struct OpenFileDialog
{
    QFileDialog* dialog = nullptr;
    PackageProxy* proxy = nullptr;
    const FileDialogSpec* spec = nullptr;
    QString chosenPackage;
};
OpenFileDialog* s_fileDialog = nullptr;

QString FilterText(const FileTypeEntry& entry)
{
    // The patterns are for show only: the proxy decides what is listed.
    QString text = Q(entry.name);
    QStringList patterns;
    for (const auto& ext : entry.extensions)
        patterns << QStringLiteral("*.") + Q(ext);
    if (!patterns.isEmpty())
        text += QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    return text;
}

} // namespace

namespace {

// Lends a control of another window to the dialog: a row of its own below the dialog's
// controls, centred, at the control's size.
class ExtraControlPlacement
{
public:
    ExtraControlPlacement(ControlRef control, QFileDialog* dialog)
        : m_widget(control ? ControlWidget(control) : nullptr)
    {
        auto* grid = qobject_cast<QGridLayout*>(dialog->layout());
        if (!m_widget || !grid)
            return;
        m_parent = m_widget->parentWidget();
        m_geometry = m_widget->geometry();
        m_hidden = m_widget->isHidden();
        m_grid = grid;
        m_widget->setFixedSize(m_geometry.size());
        grid->addWidget(m_widget, grid->rowCount(), 0, 1, grid->columnCount(), Qt::AlignHCenter);
        m_widget->show();
    }
    ~ExtraControlPlacement() { GiveBack(); }
    ExtraControlPlacement(const ExtraControlPlacement&) = delete;
    ExtraControlPlacement& operator=(const ExtraControlPlacement&) = delete;

    void GiveBack()
    {
        if (!m_grid)
            return;
        m_grid = nullptr;
        if (!m_widget)
            return;
        m_widget->setParent(m_parent);
        m_widget->setMinimumSize(0, 0);
        m_widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        m_widget->setGeometry(m_geometry);
        m_widget->setHidden(m_hidden);
    }

private:
    QPointer<QWidget> m_widget;
    QPointer<QWidget> m_parent;
    QGridLayout* m_grid = nullptr;
    QRect m_geometry;
    bool m_hidden = false;
};

} // namespace

FileDialogResult RunFileDialog(const FileDialogSpec& spec)
{
    FileDialogResult result;
    QWidget* parent = spec.parent ? WindowWidget(spec.parent) : QApplication::activeWindow();
    PackageFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.setWindowModality(spec.parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog.setWindowTitle(Q(spec.title));
    if (!spec.message.empty())
        dialog.setLabelText(QFileDialog::LookIn, Q(spec.message));
    switch (spec.kind) {
    case FileDialogKind::OpenFile:
    case FileDialogKind::ChooseFile:
    case FileDialogKind::ChooseFileOrFolder:
        dialog.setFileMode(QFileDialog::ExistingFile);
        break;
    case FileDialogKind::OpenFiles:
        dialog.setFileMode(QFileDialog::ExistingFiles);
        break;
    case FileDialogKind::Save:
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        break;
    case FileDialogKind::ChooseFolder:
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    auto* proxy = new PackageProxy(spec, &dialog);
    dialog.setProxyModel(proxy);

    const int typeCount = int(spec.types.size());
    proxy->type = (spec.selectedType >= 0 && spec.selectedType < typeCount) ? spec.selectedType : 0;
    QStringList filters;
    for (int i = 0; i < typeCount; ++i)
        filters << FilterText(spec.types[size_t(i)]);
    if (typeCount >= 2) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters[proxy->type]);
    } else {
        // One entry or none: no popup, the single entry still decides what is listed.
        if (auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
            combo->hide();
        if (auto* label = dialog.findChild<QLabel*>(QStringLiteral("fileTypeLabel")))
            label->hide();
    }
    if (spec.bounds.Width() > 0 && spec.bounds.Height() > 0)
        dialog.setGeometry(spec.bounds.left, spec.bounds.top, spec.bounds.Width(),
                           spec.bounds.Height());
    if (!spec.startFolder.empty() && QDir(Q(spec.startFolder)).exists())
        dialog.setDirectory(Q(spec.startFolder));
    if (spec.kind == FileDialogKind::Save) {
        QString name = Q(spec.saveName);
        if (spec.renameForType && typeCount > 0)
            name = Q(spec.renameForType(name.toStdWString(), proxy->type));
        dialog.selectFile(name);
    }

    OpenFileDialog state{&dialog, proxy, &spec, {}};
    OpenFileDialog* previous = s_fileDialog;
    s_fileDialog = &state;

    // The popup's index is the entry's, even when two entries read the same.
    if (auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        combo && typeCount >= 2) {
        combo->setCurrentIndex(proxy->type);
        QObject::connect(combo, &QComboBox::currentIndexChanged, &dialog, [&](int index) {
            if (index < 0 || index >= typeCount || index == proxy->type)
                return;
            proxy->type = index;
            proxy->Refilter();
            if (spec.kind == FileDialogKind::Save && spec.renameForType) {
                if (auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    edit->setText(Q(spec.renameForType(edit->text().toStdWString(), index)));
            }
        });
    }
    // A document package is chosen as a whole: entering it ends the dialog with it.
    const bool packagesChosen =
        spec.kind != FileDialogKind::ChooseFolder && spec.kind != FileDialogKind::Save;
    dialog.packagesChosen = packagesChosen;
    dialog.chosenPackage = &state.chosenPackage;
    QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog, [&](const QString& dir) {
        if (!packagesChosen || !IsPackageName(QDir(dir).dirName().toStdWString()))
            return;
        state.chosenPackage = QDir::cleanPath(dir);
        // QFileDialog has already gone into the package: back to the folder that holds it, the
        // folder reported to the caller and where the toolkit's next dialog starts.
        dialog.setDirectory(QFileInfo(state.chosenPackage).absolutePath());
        static_cast<QDialog&>(dialog).done(QDialog::Accepted);
    });

    ExtraControlPlacement extra(spec.extraControl, &dialog);
    const int answer = dialog.exec();
    extra.GiveBack();
    s_fileDialog = previous;

    const QRect placed = dialog.geometry();
    result.bounds = Rect{placed.left(), placed.top(), placed.left() + placed.width(),
                         placed.top() + placed.height()};
    result.selectedType = proxy->type;
    result.folder = dialog.directory().absolutePath().toStdWString();
    if (answer != QDialog::Accepted) {
        result.action = 1;
        return result;
    }
    QStringList chosen =
        state.chosenPackage.isEmpty() ? dialog.selectedFiles() : QStringList{state.chosenPackage};
    for (const QString& path : chosen)
        result.paths.push_back(path.toStdWString());
    switch (spec.kind) {
    case FileDialogKind::OpenFile:
    case FileDialogKind::OpenFiles:
        result.action = 2;
        break;
    case FileDialogKind::Save:
        result.action = 3;
        if (!chosen.isEmpty()) {
            QFileInfo info(chosen.front());
            result.folder = info.absolutePath().toStdWString();
            result.saveName = info.fileName().toStdWString();
        }
        break;
    default:
        result.action = 4;
        break;
    }
    return result;
}

namespace {

QAbstractItemView* FileList()
{
    if (!s_fileDialog)
        return nullptr;
    auto* list = s_fileDialog->dialog->findChild<QListView*>(QStringLiteral("listView"));
    if (list && list->isVisible())
        return list;
    return s_fileDialog->dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
}

QModelIndex FindListed(const std::wstring& name)
{
    QAbstractItemView* view = FileList();
    if (!view)
        return {};
    QAbstractItemModel* model = view->model();
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < model->rowCount(root); ++row) {
        QModelIndex index = model->index(row, 0, root);
        if (index.data().toString().toStdWString() == name)
            return index;
    }
    return {};
}

} // namespace

bool FileDialogDriver::IsOpen()
{
    return s_fileDialog != nullptr;
}

std::vector<std::wstring> FileDialogDriver::ListedNames()
{
    std::vector<std::wstring> names;
    QAbstractItemView* view = FileList();
    if (!view)
        return names;
    // The folder is read in the background: let it settle.
    auto* fs = qobject_cast<QFileSystemModel*>(s_fileDialog->proxy->sourceModel());
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (fs && fs->rowCount(fs->index(fs->rootPath())) > 0 &&
            !fs->canFetchMore(fs->index(fs->rootPath())))
            break;
    }
    QAbstractItemModel* model = view->model();
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < model->rowCount(root); ++row)
        names.push_back(model->index(row, 0, root).data().toString().toStdWString());
    std::sort(names.begin(), names.end());
    return names;
}

bool FileDialogDriver::SelectType(int type)
{
    if (!s_fileDialog)
        return false;
    auto* combo = s_fileDialog->dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    if (!combo || type < 0 || type >= combo->count())
        return false;
    combo->setCurrentIndex(type);
    emit combo->activated(type);
    return true;
}

std::wstring FileDialogDriver::SaveName()
{
    if (!s_fileDialog)
        return {};
    auto* edit = s_fileDialog->dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    return edit ? edit->text().toStdWString() : std::wstring();
}

bool FileDialogDriver::SetSaveName(const std::wstring& name)
{
    if (!s_fileDialog)
        return false;
    auto* edit = s_fileDialog->dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!edit)
        return false;
    edit->setText(Q(name));
    return true;
}

bool FileDialogDriver::Activate(const std::wstring& name)
{
    QAbstractItemView* view = FileList();
    const QModelIndex index = FindListed(name);
    if (!view || !index.isValid())
        return false;
    view->setCurrentIndex(index);
    emit view->activated(index);
    return true;
}

bool FileDialogDriver::Accept()
{
    if (!s_fileDialog)
        return false;
    static_cast<QDialog*>(s_fileDialog->dialog)->accept();
    return true;
}

bool FileDialogDriver::Cancel()
{
    if (!s_fileDialog)
        return false;
    s_fileDialog->dialog->reject();
    return true;
}

bool FileDialogDriver::IsWindowModal()
{
    return s_fileDialog && s_fileDialog->dialog->windowModality() == Qt::WindowModal;
}

} // namespace VxWidgets
