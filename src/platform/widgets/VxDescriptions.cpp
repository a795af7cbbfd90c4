/*
 * Reads an XML description file into a tree of nodes and builds windows with their controls, or
 * menus, from the element that has the requested name. Each entry point parses the whole tree
 * afresh and returns the read error before it touches any window or menu. Attribute values stay
 * text until a builder asks for them, so a missing or unreadable one falls back to a default
 * instead of failing the load. Menus go to the shared MenuBar first and have their submenus
 * attached afterwards, because submenus are looked up there by id.
 */
#include "platform/widgets/VxDescriptions.h"

#include <QFile>
#include <QXmlStreamReader>

#include <map>

namespace VxWidgets {

namespace {

// One element of the file with its attributes and children, read once and walked after.
struct DescriptionNode
{
    QString name;
    std::map<QString, QString> attributes;
    // A vector of the still incomplete type is allowed since C++17. Callers keep pointers to its
    // elements, so the tree must not change once it has been read.
    std::vector<DescriptionNode> children;

    QString Get(const char* key, const QString& fallback = QString()) const
    {
        auto it = attributes.find(QString::fromLatin1(key));
        return it == attributes.end() ? fallback : it->second;
    }
    // Falls back both when the attribute is absent and when the text is not wholly a decimal
    // number: "12px" gives the fallback, not 12.
    int32_t Int(const char* key, int32_t fallback = 0) const
    {
        bool ok = false;
        int32_t value = Get(key).toInt(&ok);
        return ok ? value : fallback;
    }
};

// Bounds the recursion in ReadNode, so a deeply nested file fails to load instead of exhausting
// the stack.
constexpr int kMaxDepth = 16;

// Expects the reader to stand on a start element and consumes everything up to its matching end.
// Each child is read by a recursive call that takes its own end element, so the end seen in this
// loop is this node's. Text and comments are skipped.
bool ReadNode(QXmlStreamReader& xml, DescriptionNode& node, int depth)
{
    node.name = xml.name().toString();
    for (const auto& a : xml.attributes())
        node.attributes[a.name().toString()] = a.value().toString();
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            // The root is depth 0, so an element at depth 16 is still read but a child of it fails
            // the whole file.
            if (depth >= kMaxDepth)
                return false;
            DescriptionNode child;
            if (!ReadNode(xml, child, depth + 1))
                return false;
            node.children.push_back(std::move(child));
            break;
        }
        case QXmlStreamReader::EndElement:
            return true;
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            // Predefined entities such as &amp; arrive as ordinary text; what ends the read here
            // is an entity the reader left unresolved.
            return false;
        default:
            break;
        }
    }
    // Reached when the input ends or turns malformed before this element was closed.
    return false;
}

OSStatus ReadFile(const std::string& file, DescriptionNode& root)
{
    QFile in(QString::fromStdString(file));
    if (!in.open(QIODevice::ReadOnly))
        return kDescriptionFileNotFoundErr;
    QXmlStreamReader xml(&in);
    // Skips the prolog up to the root element. Reading stops at the root's end, so whatever
    // follows it is not looked at.
    while (!xml.atEnd()) {
        auto token = xml.readNext();
        if (token == QXmlStreamReader::DTD)
            return kDescriptionSyntaxErr;
        if (token == QXmlStreamReader::StartElement)
            return ReadNode(xml, root, 0) && !xml.hasError() ? 0 : kDescriptionSyntaxErr;
    }
    return kDescriptionSyntaxErr;
}

// Packs four Latin-1 characters with the first in the highest byte: "clos" becomes 0x636C6F73. Any
// other length, including a missing attribute, gives 0.
uint32_t FourChar(const QString& text)
{
    QByteArray bytes = text.toLatin1();
    if (bytes.size() != 4)
        return 0;
    return (uint32_t(uint8_t(bytes[0])) << 24) | (uint32_t(uint8_t(bytes[1])) << 16) |
           (uint32_t(uint8_t(bytes[2])) << 8) | uint32_t(uint8_t(bytes[3]));
}

uint32_t ParseClass(const QString& text)
{
    if (text == QLatin1String("floating"))
        return kFloatingWindowClass;
    if (text == QLatin1String("movable-modal"))
        return kMovableModalWindowClass;
    if (text == QLatin1String("alert"))
        return kAlertWindowClass;
    return kDocumentWindowClass;
}

// Words are separated by spaces and may come in any order; unknown ones add no bit.
uint32_t ParseAttributes(const QString& text)
{
    uint32_t bits = 0;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (word == QLatin1String("closebox"))
            bits |= kWindowCloseBoxAttribute;
        else if (word == QLatin1String("zoom"))
            bits |= kWindowFullZoomAttribute;
        else if (word == QLatin1String("collapse"))
            bits |= kWindowCollapseBoxAttribute;
        else if (word == QLatin1String("resizable"))
            bits |= kWindowResizableAttribute;
        else if (word == QLatin1String("sidetitle"))
            bits |= kWindowSideTitlebarAttribute;
    }
    return bits;
}

ControlKind ParseKind(const QString& text)
{
    static const std::map<QString, ControlKind> s_kinds = {
        {QStringLiteral("check"), kControlCheckBox},
        {QStringLiteral("edit"), kControlEditText},
        {QStringLiteral("static"), kControlStaticText},
        {QStringLiteral("push"), kControlPushButton},
        {QStringLiteral("popup"), kControlPopupButton},
        {QStringLiteral("group"), kControlGroupBox},
        {QStringLiteral("bevel"), kControlBevelButton},
        {QStringLiteral("placard"), kControlPlacard},
        {QStringLiteral("progress"), kControlProgressBar},
    };
    auto it = s_kinds.find(text);
    // An unknown or missing kind becomes static text, so the control is still created.
    return it == s_kinds.end() ? kControlStaticText : it->second;
}

Rect ParseRect(const DescriptionNode& node)
{
    return Rect{node.Int("left"), node.Int("top"), node.Int("right"), node.Int("bottom")};
}

// Submenus are left out here, since the menus they refer to may not be registered yet. Ids are cut
// to 16 bits: 65665 would come out as 129.
std::unique_ptr<Menu> BuildMenu(const DescriptionNode& node)
{
    auto menu = std::make_unique<Menu>(int16_t(node.Int("id")), node.Get("title").toStdWString());
    for (const DescriptionNode& item : node.children) {
        if (item.name != QLatin1String("item"))
            continue;
        MenuItemSpec spec;
        spec.text = item.Get("text").toStdWString();
        spec.command = FourChar(item.Get("command"));
        QString key = item.Get("key");
        if (!key.isEmpty())
            spec.key = wchar_t(key.at(0).unicode());
        spec.modifiers = uint32_t(item.Int("modifiers"));
        spec.separator = item.Int("separator") != 0;
        spec.hidden = item.Int("hidden") != 0;
        // -1 marks an absent attribute, which differs from an explicit 0. One that is present but
        // unreadable also gives 0.
        spec.defaultUI = item.attributes.count(QStringLiteral("dfUI")) ? item.Int("dfUI") : -1;
        menu->AppendItem(spec);
    }
    return menu;
}

void AttachSubmenus(const DescriptionNode& node, Menu* menu)
{
    uint16_t index = 0;
    for (const DescriptionNode& item : node.children) {
        if (item.name != QLatin1String("item"))
            continue;
        // Item indexes start at 1 and count separators and hidden items too. This must skip the
        // same children as BuildMenu, or submenus would land on the wrong items.
        ++index;
        int32_t sub = item.Int("submenu", -1);
        if (sub < 0)
            continue;
        if (Menu* submenu = MenuBar::Instance().GetMenu(int16_t(sub)))
            menu->SetItemSubmenu(index, submenu);
    }
}

} // namespace

WindowRef CreateWindowFromDescription(const std::string& file, const std::wstring& name,
                                      VxEvents::EventTarget* target, OSStatus* status)
{
    DescriptionNode root;
    OSStatus result = ReadFile(file, root);
    const DescriptionNode* found = nullptr;
    if (result == 0) {
        // The loop runs to the end, so of several windows with the same name the last is used. The
        // pointer refers into root, which outlives its use.
        for (const DescriptionNode& node : root.children)
            if (node.name == QLatin1String("window") &&
                node.Get("name") == QString::fromStdWString(name))
                found = &node;
        if (!found)
            result = kDescriptionNotFoundErr;
    }
    WindowRef window = nullptr;
    if (found) {
        window =
            CreateNewWindow(ParseClass(found->Get("class")),
                            ParseAttributes(found->Get("attributes")), ParseRect(*found), target);
        // A window that could not be created reports the same code as a missing description.
        if (!window)
            result = kDescriptionNotFoundErr;
    }
    if (window) {
        SetWindowTitle(window, found->Get("title").toStdWString());
        for (const DescriptionNode& node : found->children) {
            if (node.name != QLatin1String("control"))
                continue;
            ControlSpec spec;
            spec.kind = ParseKind(node.Get("kind"));
            spec.bounds = ParseRect(node);
            spec.title = node.Get("title").toStdWString();
            spec.commandID = FourChar(node.Get("command"));
            spec.toggle = node.Int("toggle") != 0;
            QString size = node.Get("size");
            spec.size = size == QLatin1String("small")  ? ControlSize::Small
                        : size == QLatin1String("mini") ? ControlSize::Mini
                                                        : ControlSize::Normal;
            ControlRef control = CreateControl(window, spec);
            // An id of 0, or none, leaves the control without an ID.
            if (int32_t id = node.Int("id"))
                SetControlID(control, FourCharCode("VXtd"), id);
        }
    }
    if (status)
        *status = result;
    return window;
}

OSStatus LoadMenuBarDescription(const std::string& file, const std::wstring& name)
{
    DescriptionNode root;
    if (OSStatus result = ReadFile(file, root))
        return result;
    for (const DescriptionNode& bar : root.children) {
        if (bar.name != QLatin1String("menubar") ||
            bar.Get("name") != QString::fromStdWString(name))
            continue;
        // Holds just the menus added by this call, so menus that were already present do not get
        // their submenus attached again.
        std::vector<std::pair<const DescriptionNode*, Menu*>> added;
        for (const DescriptionNode& node : bar.children) {
            if (node.name != QLatin1String("menu") ||
                MenuBar::Instance().GetMenu(int16_t(node.Int("id"))))
                continue;
            auto menu = BuildMenu(node);
            // The raw pointer is taken before ownership moves to the menu bar; moving the
            // unique_ptr leaves the Menu at the same address.
            added.push_back({&node, menu.get()});
            MenuBar::Instance().AddMenu(std::move(menu));
        }
        // A second pass, so that an item can refer to a menu that comes later in the same bar.
        for (auto& [node, menu] : added)
            AttachSubmenus(*node, menu);
        return 0;
    }
    return kDescriptionNotFoundErr;
}

OSStatus LoadMenuDescription(const std::string& file, const std::wstring& name)
{
    DescriptionNode root;
    if (OSStatus result = ReadFile(file, root))
        return result;
    for (const DescriptionNode& node : root.children) {
        if (node.name != QLatin1String("menu") || node.Get("name") != QString::fromStdWString(name))
            continue;
        // With the id already registered nothing is built, yet the call still succeeds, so loading
        // twice is harmless.
        if (!MenuBar::Instance().GetMenu(int16_t(node.Int("id")))) {
            auto menu = BuildMenu(node);
            Menu* raw = menu.get();
            MenuBar::Instance().AddSubMenu(std::move(menu));
            // Submenus named by the items must have been loaded earlier; an id that is not found
            // leaves its item without one.
            AttachSubmenus(node, raw);
        }
        return 0;
    }
    return kDescriptionNotFoundErr;
}

} // namespace VxWidgets
