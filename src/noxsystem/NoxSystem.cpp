/*
 * Implements the link system. It gives GUIDs their text form, keeps a table of interface casters
 * keyed by IID that NoxQuery consults, and owns Qt-free components, whose children are deleted
 * before their own link. Links hold listener lists mirrored by back-references, which enumerators
 * walk by index. The one global TNoxSystem keeps the control table, the live links and the service
 * namespaces. CreateNoxSystem must run before any TNoxLink is built, because the link constructor
 * asserts the system, and every link must be gone before DestroyNoxSystem will delete it.
 */
#include "noxsystem/NoxSystem.h"

#include "base/AsciiText.h"

#include "platform/PlatformTrace.h"
#include "base/Assert.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

namespace {

constexpr const char *kUnit = "UnitNoxSystem";

// Set by CreateNoxSystem and cleared by DestroyNoxSystem before the delete; every TNoxLink
// registers with it and unregisters from it.
TNoxSystem *g_system = nullptr;

std::unordered_map<TGUID, INoxUnknown *(*)(INoxUnknown *)> &Casters()
{
    // A function-local static, built on first use, so TW_NOX_INTERFACE variables initialised from
    // other translation units during static initialisation find the map ready. A second
    // registration of an IID replaces the first.
    static std::unordered_map<TGUID, INoxUnknown *(*)(INoxUnknown *)> casters;
    return casters;
}

// Destructors must not throw: an internal fault found there is reported on the trace and stderr.
void ReportInternalFault(const std::string &what)
{
    // For example "Internal error in UnitNoxSystem: back-reference not released by its link".
    const std::string text = "Internal error in " + std::string(kUnit) + ": " + what;
    platform::trace(text);
    // When tracing is off, the message also goes to stderr so it is not lost.
    if (!platform::traceEnabled())
        std::fprintf(stderr, "%s\n", text.c_str());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// GUID

bool TGUID::TryParse(std::string_view text, TGUID &out) noexcept
{
    // Parsed into a local so that out is left untouched on failure.
    TGUID g;
    if (!nox_detail::ParseGUID(text, g))
        return false;
    out = g;
    return true;
}

std::string TGUID::ToString() const
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "{";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 4-2-2-2-6 bytes, that is 8-4-4-4-12
        // hex digits; byte 0x4A is written as '4' then 'A'.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    out += '}';
    return out;
}

// ---------------------------------------------------------------------------------------------
// Interface queries

void NoxRegisterInterfaceCaster(const TGUID &iid, INoxUnknown *(*caster)(INoxUnknown *)) { Casters()[iid] = caster; }

INoxUnknown *NoxQuery(INoxUnknown *object, const TGUID &iid)
{
    if (!object)
        return nullptr;
    // A component answers for the link it owns (the link is aggregated into it).
    if (iid == IID_INoxLink || iid == IID_INoxLinkEx) {
        // Only components answer for the link IDs. A link object itself falls through to the
        // caster table, where INoxLink and INoxLinkEx are announced. A component without a link
        // yields nullptr instead of falling through.
        if (auto *component = dynamic_cast<INoxComponent *>(object)) {
            INoxLink *link = component->GetLink();
            if (!link)
                return nullptr;
            if (iid == IID_INoxLinkEx)
                return dynamic_cast<INoxLinkEx *>(link);
            return link;
        }
    }
    auto &casters = Casters();
    // An IID that nobody announced with TW_NOX_INTERFACE yields nullptr.
    auto it = casters.find(iid);
    if (it == casters.end())
        return nullptr;
    return it->second(object);
}

// The enumerators filter through this, so an override changes which links they report.
bool INoxComponent::SupportsInterface(const TGUID &iid) { return NoxQuery(this, iid) != nullptr; }

// ---------------------------------------------------------------------------------------------
// TNoxComponent

TNoxComponent::TNoxComponent(TNoxComponent *owner, std::string className)
    : m_owner(owner), m_className(std::move(className))
{
    // Built in the constructor, so the component can only be created while the system exists (the
    // link asserts it). The component joins its owner's list only after its link exists.
    m_link = std::make_unique<TNoxLink>(this);
    if (m_owner)
        m_owner->m_owned.push_back(this);
}

// Each child's destructor erases itself from m_owned, so deleting back() shrinks the list and the
// loop ends. Children and their links go before this component's own link, which is released
// before leaving the owner's list.
TNoxComponent::~TNoxComponent()
{
    // Owned components go first (last created first), each leaving this list itself.
    while (!m_owned.empty())
        delete m_owned.back();
    m_link.reset();
    if (m_owner) {
        auto &siblings = m_owner->m_owned;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

INoxLink *TNoxComponent::GetLink() { return m_link.get(); }

INoxLinkEx *TNoxComponent::GetLinkEx() { return m_link.get(); }

// ---------------------------------------------------------------------------------------------
// Enumerations

TNoxLinkEnumerator::TNoxLinkEnumerator(TSource source, TGUID iid) : m_source(std::move(source)), m_iid(iid) {}

bool TNoxLinkEnumerator::MoveNext()
{
    // Cleared first so that Current() is nullptr once MoveNext returns false.
    m_current = nullptr;
    for (;;) {
        // The list is fetched again on every step, so additions and removals made during
        // enumeration are seen; a missing source or list ends the walk.
        const std::vector<INoxLink *> *list = m_source ? m_source() : nullptr;
        if (!list)
            return false;
        ++m_position;
        if (m_position >= static_cast<std::ptrdiff_t>(list->size())) {
            // Clamped to the list length so the position cannot run past the end on repeated
            // calls.
            m_position = static_cast<std::ptrdiff_t>(list->size());
            return false;
        }
        INoxLink *link = (*list)[static_cast<std::size_t>(m_position)];
        INoxComponent *component = link ? link->GetComponent() : nullptr;
        // Null links and links without a component are skipped.
        if (component && component->SupportsInterface(m_iid)) {
            m_current = link;
            return true;
        }
    }
}

INoxLink *TNoxLinkEnumerator::Current() const { return m_current; }

TNoxLinkEnumeratorFactoryBase::iterator::iterator(TNoxLinkEnumerator e)
    : m_enumerator(std::make_shared<TNoxLinkEnumerator>(std::move(e)))
{
    // Advances at once, so a new iterator already points at the first match. The shared_ptr lets
    // copies share one position, and because equality compares only m_done, any exhausted iterator
    // equals end().
    m_done = !m_enumerator->MoveNext();
}

TNoxLinkEnumeratorFactoryBase::iterator &TNoxLinkEnumeratorFactoryBase::iterator::operator++()
{
    m_done = !m_enumerator->MoveNext();
    return *this;
}

std::vector<INoxLink *> TNoxLinkEnumeratorFactoryBase::ToVector() const
{
    std::vector<INoxLink *> out;
    // A fresh enumerator each call, so the result is a snapshot taken at this moment.
    TNoxLinkEnumerator e = GetEnumerator();
    while (e.MoveNext())
        out.push_back(e.Current());
    return out;
}

TNoxLinkEnumerator TNoxLinkAllEnumeratorFactory::GetEnumerator() const
{
    TNoxSystem *system = m_system;
    // The lambda keeps a raw system pointer, so the enumerator must not outlive the system.
    return TNoxLinkEnumerator([system]() { return &system->Links(); }, m_iid);
}

TNoxLinkEnumerator TNoxLinkEnumeratorFactory::GetEnumerator() const
{
    TNoxLink *link = m_link;
    // The lambda keeps a raw link pointer, so the enumerator must not outlive the link.
    return TNoxLinkEnumerator([link]() { return &link->ListenerList(); }, m_iid);
}

// ---------------------------------------------------------------------------------------------
// TNoxLink

TNoxLink::TNoxLink(INoxComponent *controller) : m_controller(controller)
{
    TW_ASSERT(g_system != nullptr, kUnit);
    // Appended at the end, which gives AllLinks its creation order.
    g_system->RegisterLink(this);
}

TNoxLink::~TNoxLink()
{
    try {
        // Each RemoveListener also erases this link from the listener's reverse list. Each
        // other->RemoveListener(this) below erases other from m_reverse through
        // RemoveListenerReverse, which shrinks the loop. Exceptions are caught because a
        // destructor must not throw.
        while (!m_listeners.empty())
            RemoveListener(m_listeners.back());
        while (!m_reverse.empty()) {
            INoxLink *other = m_reverse.back();
            const std::size_t before = m_reverse.size();
            if (other)
                other->RemoveListener(this);
            // A link that did not remove us would loop forever: drop the entry ourselves.
            if (m_reverse.size() == before && !m_reverse.empty() && m_reverse.back() == other) {
                ReportInternalFault("back-reference not released by its link");
                m_reverse.pop_back();
            }
        }
    } catch (const std::exception &e) {
        ReportInternalFault(e.what());
    }
    // The link still leaves the live list here even when detaching above failed.
    if (g_system)
        g_system->UnregisterLink(this);
    else
        ReportInternalFault("assertion failed: link destroyed while no system exists");
}

INoxComponent *TNoxLink::GetControl() const
{
    // Throws EInvalidCast both for a null controller and for a controller that is not a control.
    if (!m_controller || !m_controller->IsControl())
        throw EInvalidCast();
    return m_controller;
}

TNoxLinkEnumeratorFactory TNoxLink::Listeners(const TGUID &iid) { return TNoxLinkEnumeratorFactory(*this, iid); }

void TNoxLink::AddListener(INoxLink *listener)
{
    TW_ASSERT(listener != nullptr, kUnit);
    // A second add of the same listener changes nothing, not even the back-reference.
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
        return;
    auto *ex = dynamic_cast<INoxLinkEx *>(listener);
    TW_ASSERT(ex != nullptr, kUnit);
    m_listeners.push_back(listener);
    // The back-reference is added only after the listener is stored, so the two lists stay
    // mirrored.
    ex->AddListenerReverse(this);
}

void TNoxLink::RemoveListener(INoxLink *listener)
{
    auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it == m_listeners.end())
        return;
    *it = m_listeners.back();
    m_listeners.pop_back();
    // For a listener added through AddListener, this finds the back-reference; if it is missing,
    // RemoveListenerReverse throws.
    if (auto *ex = dynamic_cast<INoxLinkEx *>(listener))
        ex->RemoveListenerReverse(this);
}

int TNoxLink::AddListenerReverse(INoxLink *link)
{
    m_reverse.push_back(link);
    // The returned index can change later, because removals move the last entry into the gap.
    return static_cast<int>(m_reverse.size()) - 1;
}

void TNoxLink::RemoveListenerReverse(INoxLink *link)
{
    auto it = std::find(m_reverse.begin(), m_reverse.end(), link);
    if (it == m_reverse.end())
        throw ENoxSystem("Remove Listener Reverse: Listener not found.");
    *it = m_reverse.back();
    m_reverse.pop_back();
}

// ---------------------------------------------------------------------------------------------
// TNoxSystem

TNoxSystem::TNoxSystem() = default;
TNoxSystem::~TNoxSystem() = default;

// Two parallel vectors: the ID at index i belongs to the class at index i.
void TNoxSystem::RegisterControl(int id, TNoxControlClass controlClass)
{
    TW_ASSERT(static_cast<bool>(controlClass), kUnit);
    m_controlIDs.push_back(id);
    m_controlClasses.push_back(std::move(controlClass));
}

void TNoxSystem::UnregisterControl(int id)
{
    auto it = std::find(m_controlIDs.begin(), m_controlIDs.end(), id);
    if (it == m_controlIDs.end())
        return;
    const auto index = it - m_controlIDs.begin();
    m_controlIDs.erase(it);
    // Both vectors are erased at the same index so they stay aligned.
    m_controlClasses.erase(m_controlClasses.begin() + index);
}

bool TNoxSystem::IsControlRegistered(int id) const
{
    return std::find(m_controlIDs.begin(), m_controlIDs.end(), id) != m_controlIDs.end();
}

std::vector<int> TNoxSystem::ControlIDs() const { return m_controlIDs; }

INoxLink *TNoxSystem::CreateControl(int id, INoxComponent *owner)
{
    auto it = std::find(m_controlIDs.begin(), m_controlIDs.end(), id);
    if (it == m_controlIDs.end())
        throw ENoxSystem("Unknown control ID: " + std::to_string(id));
    // Copy the factory: creating the component may register or unregister controls.
    const TNoxControlClass controlClass = m_controlClasses[static_cast<std::size_t>(it - m_controlIDs.begin())];
    INoxComponent *component = controlClass.Create(owner);
    TW_ASSERT(component != nullptr, kUnit);
    INoxLink *link = component->GetLink();
    // A component without a link is deleted before the assertion reports it.
    if (!link) {
        delete component;
        TW_ASSERT(link != nullptr, kUnit);
    }
    return link;
}

INoxLink *TNoxSystem::CreateControlIn(int id, INoxComponent *owner, INoxComponent *parent)
{
    INoxLink *link = CreateControl(id, owner);
    if (parent) {
        INoxComponent *component = link->GetComponent();
        // Non-controls are not placed and stay only with their owner.
        if (component && component->IsControl())
            component->PlaceIn(parent);
    }
    return link;
}

void TNoxSystem::RegisterLink(INoxLink *link)
{
    TW_ASSERT(link != nullptr, kUnit);
    // Duplicates are not checked; each TNoxLink registers once, from its constructor.
    m_links.push_back(link);
}

void TNoxSystem::UnregisterLink(INoxLink *link)
{
    TW_ASSERT(link != nullptr, kUnit);
    auto it = std::find(m_links.begin(), m_links.end(), link);
    if (it != m_links.end())
        m_links.erase(it); // keeps creation order for AllLinks
}

TNoxSystem::TNamespace *TNoxSystem::FindNamespace(std::string_view name)
{
    // Names compare with SameAsciiNoCase, and the first match wins.
    for (auto &ns : m_namespaces)
        if (SameAsciiNoCase(ns.name, name))
            return &ns;
    return nullptr;
}

const TNoxSystem::TNamespace *TNoxSystem::FindNamespace(std::string_view name) const
{
    for (const auto &ns : m_namespaces)
        if (SameAsciiNoCase(ns.name, name))
            return &ns;
    return nullptr;
}

void TNoxSystem::RegisterService(const TGUID &iid, std::string_view namespaceName,
                                 std::shared_ptr<INoxUnknown> instance)
{
    TW_ASSERT(instance != nullptr, kUnit);
    TNamespace *ns = FindNamespace(namespaceName);
    if (!ns) {
        // Namespaces are created on demand and never removed, even after their last service is
        // unregistered.
        m_namespaces.push_back(TNamespace{std::string(namespaceName), {}, {}});
        ns = &m_namespaces.back();
    }
    auto it = std::find(ns->ids.begin(), ns->ids.end(), iid);
    if (it != ns->ids.end()) {
        // Replacing drops the table's reference to the old instance.
        ns->instances[static_cast<std::size_t>(it - ns->ids.begin())] = std::move(instance);
        return;
    }
    ns->ids.push_back(iid);
    ns->instances.push_back(std::move(instance));
}

std::shared_ptr<INoxUnknown> TNoxSystem::GetNamedService(const TGUID &iid, std::string_view namespaceName) const
{
    const TNamespace *ns = FindNamespace(namespaceName);
    if (!ns)
        return {};
    auto it = std::find(ns->ids.begin(), ns->ids.end(), iid);
    if (it == ns->ids.end())
        return {};
    const auto &instance = ns->instances[static_cast<std::size_t>(it - ns->ids.begin())];
    // Never null in practice, since RegisterService asserts against null instances.
    TW_ASSERT(instance != nullptr, kUnit);
    return instance;
}

void TNoxSystem::UnregisterService(const TGUID &iid, std::string_view namespaceName)
{
    TNamespace *ns = FindNamespace(namespaceName);
    if (!ns)
        return;
    auto it = std::find(ns->ids.begin(), ns->ids.end(), iid);
    if (it == ns->ids.end())
        return;
    const auto index = static_cast<std::size_t>(it - ns->ids.begin());
    // Order is not significant: the last entry moves into the gap.
    std::shared_ptr<INoxUnknown> removed = std::move(ns->instances[index]);
    ns->ids[index] = ns->ids.back();
    ns->instances[index] = std::move(ns->instances.back());
    ns->ids.pop_back();
    ns->instances.pop_back();
    // removed is released here, after the table is consistent again: its destructor may call back.
}

void TNoxSystem::CheckNoLinks() const
{
    // For example "System: Link leak: 2" with two links still alive.
    if (!m_links.empty())
        throw ENoxSystem("System: Link leak: " + std::to_string(m_links.size()));
}

// ---------------------------------------------------------------------------------------------
// The global system

TNoxSystem &CreateNoxSystem()
{
    // A second CreateNoxSystem without DestroyNoxSystem is asserted against.
    TW_ASSERT(g_system == nullptr, kUnit);
    g_system = new TNoxSystem();
    return *g_system;
}

TNoxSystem *NoxSystem() { return g_system; }

TNoxSystem &NoxSystemRef()
{
    TW_ASSERT(g_system != nullptr, kUnit);
    return *g_system;
}

void DestroyNoxSystem()
{
    if (!g_system)
        return;
    // Throws before g_system is touched, so the system stays available to the links that still
    // have to unregister.
    g_system->CheckNoLinks();
    // Cleared first: a service whose destructor looks for the system finds none instead of a
    // half-destroyed one.
    TNoxSystem *system = g_system;
    g_system = nullptr;
    delete system;
}
