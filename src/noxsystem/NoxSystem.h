// The link system: the small component framework through which windows, work screens and global
// services find each other without knowing each other's classes.
//
//  * Screens are registered under a control ID (TNoxSystem::RegisterControl) and created by it
//    (CreateControl / CreateControlIn); the caller gets the new component's INoxLink.
//  * Services are shared objects registered under an interface ID in a named namespace
//    (RegisterService / GetService); the program uses the default namespace "".
//  * Every form and frame owns one TNoxLink: its identity in the system. Links keep a list of
//    listeners with automatic back-references, and the system keeps every live link so a broadcast
//    can reach each component that implements an interface (AllLinks).
//
// Object model
//  * INoxUnknown is the root of every interface. Interfaces derive from it *virtually*, so an object
//    implementing several interfaces has one root: its identity.
//  * An interface class carries `static constexpr TGUID IID` and is announced once with
//    TW_NOX_INTERFACE(IName) after its declaration; then "does object X implement IID" can be asked
//    by ID (NoxSupports / NoxQuery). From C++ code prefer the typed helpers (NoxQuery<I>(link)).
//  * INoxComponent is what a link's controller is: TNoxForm / TNoxFrame on the Qt side (src/visual),
//    TNoxComponent for Qt-free components (tests, headless tools).
//  * Ownership: a component is owned by its owner (Qt parent, or TNoxComponent owner) and owns its
//    link; deleting the component destroys the link, which first detaches it from every listener
//    list, so raw INoxLink pointers held in those lists never dangle.
//
// Everything here runs on the user-interface thread and takes no locks.
#pragma once

#include "noxsystem/NoxGUID.h"
#include "noxsystem/NoxInterfaceIDs.h"

#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class INoxLink;
class INoxLinkEx;
class TNoxLink;
class TNoxSystem;

// Errors raised by the link system ("Unknown control ID: 7", "System: Link leak: 2", ...); the base
// of every exception of the library.
class ENoxSystem : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A component asked for as a control (GetControl) that is not one: "Invalid class typecast".
class EInvalidCast : public ENoxSystem {
public:
    EInvalidCast() : ENoxSystem("Invalid class typecast") {}
    using ENoxSystem::ENoxSystem;
};

// Root of every interface; identity of an object is its INoxUnknown address.
class INoxUnknown {
public:
    virtual ~INoxUnknown() = default;
};

// ---------------------------------------------------------------------------------------------
// Asking objects for interfaces by ID.

// Registers how to find interface I (by dynamic_cast) under I::IID. Use the macro below.
void NoxRegisterInterfaceCaster(const TGUID &iid, INoxUnknown *(*caster)(INoxUnknown *));

template <class I> bool NoxRegisterInterface()
{
    NoxRegisterInterfaceCaster(I::IID, [](INoxUnknown *object) -> INoxUnknown * {
        I *typed = dynamic_cast<I *>(object);
        return typed ? static_cast<INoxUnknown *>(typed) : nullptr;
    });
    return true;
}

// Place once at namespace scope right after an interface's declaration (in its header).
#define TW_NOX_INTERFACE(I)                                                                                            \
    [[maybe_unused]] inline const bool twNoxInterfaceRegistered_##I = ::NoxRegisterInterface<I>();

// The object's I interface found by ID, or nullptr. Components answer for their link's interfaces
// (INoxLink, INoxLinkEx) too; an ID nobody announced yields nullptr.
INoxUnknown *NoxQuery(INoxUnknown *object, const TGUID &iid);
inline bool NoxSupports(INoxUnknown *object, const TGUID &iid) { return NoxQuery(object, iid) != nullptr; }

// ---------------------------------------------------------------------------------------------
// Components.

// The controller of a link: a form, a frame, or a Qt-free component.
class INoxComponent : public virtual INoxUnknown {
public:
    // The component's own link; nullptr for a component without one.
    virtual INoxLink *GetLink() = 0;
    // The class name, e.g. "TfraCount" (the context of the designed texts).
    virtual std::string ComponentClassName() const = 0;
    // Whether the component is a visual control (GetControl succeeds); Qt widgets answer true.
    virtual bool IsControl() const { return false; }
    // CreateControlIn: make the control a child of parent and fill its client area (or take the
    // control's own alignment). Controls implement it; the default does nothing.
    virtual void PlaceIn(INoxComponent *parent) { (void)parent; }
    // Whether the component implements iid. The default answers through the interface registry
    // (TW_NOX_INTERFACE) and the link's own interfaces; override only for special cases.
    virtual bool SupportsInterface(const TGUID &iid);
};

// A Qt-free component that owns its link: the base of components without a window (and of test
// components). Its owner deletes it with itself unless it was deleted before (like a Qt parent).
class TNoxComponent : public INoxComponent {
public:
    explicit TNoxComponent(TNoxComponent *owner = nullptr, std::string className = "TNoxComponent");
    ~TNoxComponent() override;
    TNoxComponent(const TNoxComponent &) = delete;
    TNoxComponent &operator=(const TNoxComponent &) = delete;

    INoxLink *GetLink() override;
    INoxLinkEx *GetLinkEx();
    std::string ComponentClassName() const override { return m_className; }
    TNoxComponent *Owner() const { return m_owner; }
    const std::vector<TNoxComponent *> &OwnedComponents() const { return m_owned; }

private:
    TNoxComponent *m_owner;
    std::string m_className;
    std::vector<TNoxComponent *> m_owned;
    std::unique_ptr<TNoxLink> m_link;
};

// ---------------------------------------------------------------------------------------------
// Enumerations.

// Iterates links of a list that support an interface: MoveNext() then Current(). Also usable in a
// range-for over the factories below. The position is an index into the live list, so links
// created or destroyed while enumerating shift it, as the list itself shifts.
class TNoxLinkEnumerator {
public:
    using TSource = std::function<const std::vector<INoxLink *> *()>;
    TNoxLinkEnumerator(TSource source, TGUID iid);
    bool MoveNext();
    INoxLink *Current() const;

private:
    TSource m_source;
    TGUID m_iid;
    std::ptrdiff_t m_position = -1;
    INoxLink *m_current = nullptr;
};

class TNoxLinkEnumeratorFactoryBase {
public:
    virtual ~TNoxLinkEnumeratorFactoryBase() = default;
    virtual TNoxLinkEnumerator GetEnumerator() const = 0;

    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = INoxLink *;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(TNoxLinkEnumerator e);
        INoxLink *operator*() const { return m_enumerator->Current(); }
        iterator &operator++();
        bool operator==(const iterator &other) const { return m_done == other.m_done; }

    private:
        std::shared_ptr<TNoxLinkEnumerator> m_enumerator;
        bool m_done = true;
    };
    iterator begin() const { return iterator(GetEnumerator()); }
    iterator end() const { return iterator(); }
    // The matching links at this moment, in enumeration order.
    std::vector<INoxLink *> ToVector() const;
};

// All live links whose component implements an interface, in link-creation order.
class TNoxLinkAllEnumeratorFactory : public TNoxLinkEnumeratorFactoryBase {
public:
    TNoxLinkAllEnumeratorFactory(TNoxSystem &system, TGUID iid) : m_system(&system), m_iid(iid) {}
    TNoxLinkEnumerator GetEnumerator() const override;

private:
    TNoxSystem *m_system;
    TGUID m_iid;
};

// The listeners of one link whose component implements an interface, in list order.
class TNoxLinkEnumeratorFactory : public TNoxLinkEnumeratorFactoryBase {
public:
    TNoxLinkEnumeratorFactory(TNoxLink &link, TGUID iid) : m_link(&link), m_iid(iid) {}
    TNoxLinkEnumerator GetEnumerator() const override;

private:
    TNoxLink *m_link;
    TGUID m_iid;
};

// ---------------------------------------------------------------------------------------------
// Links.

class INoxLink : public virtual INoxUnknown {
public:
    static constexpr TGUID IID = IID_INoxLink;
    // The controller (form, frame or component), or nullptr.
    virtual INoxComponent *GetComponent() const = 0;
    // The controller as a control; EInvalidCast when it is not one. On the Qt side
    // NoxGetControl(link) (src/visual/NoxForm.h) returns the QWidget.
    virtual INoxComponent *GetControl() const = 0;
    // The listeners whose component implements iid, in list order.
    virtual TNoxLinkEnumeratorFactory Listeners(const TGUID &iid) = 0;
    // Adds listener (once; a second add changes nothing) and registers this link in the listener's
    // reverse list. listener must not be null (asserted) and must be an INoxLinkEx.
    virtual void AddListener(INoxLink *listener) = 0;
    // Removes listener and this link from its reverse list; an absent listener changes nothing.
    virtual void RemoveListener(INoxLink *listener) = 0;
};

class INoxLinkEx : public INoxLink {
public:
    static constexpr TGUID IID = IID_INoxLinkEx;
    // Appends link to the reverse list (the links this one listens to); returns its index.
    virtual int AddListenerReverse(INoxLink *link) = 0;
    // Removes link from the reverse list (the last entry moves into the gap); throws ENoxSystem
    // "Remove Listener Reverse: Listener not found." when it is not there.
    virtual void RemoveListenerReverse(INoxLink *link) = 0;
};

TW_NOX_INTERFACE(INoxLink)
TW_NOX_INTERFACE(INoxLinkEx)

// The link owned by every form and frame. Created by its controller's constructor, destroyed by its
// destructor. Registers itself with the system on creation (the system must exist; asserted) and on
// destruction removes all its listeners, unregisters itself from every link it listens to and
// leaves the system's list of live links.
class TNoxLink final : public INoxLinkEx {
public:
    explicit TNoxLink(INoxComponent *controller);
    ~TNoxLink() override;
    TNoxLink(const TNoxLink &) = delete;
    TNoxLink &operator=(const TNoxLink &) = delete;

    INoxComponent *GetComponent() const override { return m_controller; }
    INoxComponent *GetControl() const override;
    TNoxLinkEnumeratorFactory Listeners(const TGUID &iid) override;
    void AddListener(INoxLink *listener) override;
    void RemoveListener(INoxLink *listener) override;
    int AddListenerReverse(INoxLink *link) override;
    void RemoveListenerReverse(INoxLink *link) override;

    // Read access for inspection and tests.
    const std::vector<INoxLink *> &ListenerList() const { return m_listeners; }
    const std::vector<INoxLink *> &ReverseList() const { return m_reverse; }

private:
    INoxComponent *m_controller;
    std::vector<INoxLink *> m_listeners;
    std::vector<INoxLink *> m_reverse;
};

// Typed conversion of a link to an interface of its component (nullptr when not implemented).
template <class I> I *NoxQuery(INoxLink *link)
{
    if (!link)
        return nullptr;
    if (auto *self = dynamic_cast<I *>(link))
        return self;
    INoxComponent *component = link->GetComponent();
    return component ? dynamic_cast<I *>(component) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// The system.

// A screen class registered under a control ID: its name (for messages) and a factory that
// creates an instance owned by the given owner. On the Qt side NoxFrameClass<T>() (NoxForm.h) makes
// one for a frame class.
struct TNoxControlClass {
    std::string Name;
    std::function<INoxComponent *(INoxComponent *owner)> Create;

    explicit operator bool() const { return static_cast<bool>(Create); }

    // A class whose constructor takes the owner (TNoxComponent-derived or similar).
    template <class T> static TNoxControlClass Of(std::string name)
    {
        static_assert(std::is_base_of_v<INoxComponent, T>, "a control class must be a component");
        return {std::move(name),
                [](INoxComponent *owner) -> INoxComponent * { return new T(dynamic_cast<TNoxComponent *>(owner)); }};
    }
};

class TNoxSystem {
public:
    TNoxSystem();
    ~TNoxSystem();
    TNoxSystem(const TNoxSystem &) = delete;
    TNoxSystem &operator=(const TNoxSystem &) = delete;

    // Control-ID table. Registering an ID twice keeps both; lookups find the first. An empty
    // class is asserted against.
    void RegisterControl(int id, TNoxControlClass controlClass);
    // Removes the first entry with id; others keep their order; an unknown id is ignored.
    void UnregisterControl(int id);
    bool IsControlRegistered(int id) const;
    std::vector<int> ControlIDs() const;
    // Creates an instance of the first class registered under id, owned by owner, and returns its
    // link. ENoxSystem "Unknown control ID: %d" when id is not registered. The class must create a
    // component with a link (asserted).
    INoxLink *CreateControl(int id, INoxComponent *owner);
    // CreateControl, then, when parent is given and the component is a control, lets it place
    // itself in parent (INoxComponent::PlaceIn). The Qt side uses NoxCreateControlIn (NoxForm.h)
    // to place a frame in any QWidget.
    INoxLink *CreateControlIn(int id, INoxComponent *owner, INoxComponent *parent);

    // Live links, in creation order. Called by TNoxLink only; a null link is asserted against.
    void RegisterLink(INoxLink *link);
    void UnregisterLink(INoxLink *link);
    int LinkCount() const { return static_cast<int>(m_links.size()); }
    const std::vector<INoxLink *> &Links() const { return m_links; }

    // Services. RegisterService replaces an instance stored under the same iid in that namespace
    // (the namespace is created when absent; names compare without case). A null instance is
    // asserted against.
    void RegisterService(const TGUID &iid, std::string_view namespaceName, std::shared_ptr<INoxUnknown> instance);
    void RegisterService(const TGUID &iid, std::shared_ptr<INoxUnknown> instance)
    {
        RegisterService(iid, "", std::move(instance));
    }
    // The instance stored under iid, or an empty reference.
    std::shared_ptr<INoxUnknown> GetService(const TGUID &iid) const { return GetNamedService(iid, ""); }
    std::shared_ptr<INoxUnknown> GetNamedService(const TGUID &iid, std::string_view namespaceName) const;
    // Removes the entry; an absent namespace or iid is ignored.
    void UnregisterService(const TGUID &iid, std::string_view namespaceName = "");
    // Typed: the service registered under I::IID as I, or empty.
    template <class I> std::shared_ptr<I> GetService(std::string_view namespaceName = "") const
    {
        return std::dynamic_pointer_cast<I>(GetNamedService(I::IID, namespaceName));
    }

    // The live links whose component implements iid, in link-creation order.
    TNoxLinkAllEnumeratorFactory AllLinks(const TGUID &iid) { return TNoxLinkAllEnumeratorFactory(*this, iid); }
    // Typed snapshot: every live link's component implementing I, in link-creation order.
    template <class I> std::vector<I *> AllComponents()
    {
        std::vector<I *> out;
        for (INoxLink *link : AllLinks(I::IID))
            if (I *typed = NoxQuery<I>(link))
                out.push_back(typed);
        return out;
    }

    // The shutdown check: ENoxSystem "System: Link leak: <n>" while links are alive.
    void CheckNoLinks() const;

private:
    struct TNamespace {
        std::string name;
        std::vector<TGUID> ids;
        std::vector<std::shared_ptr<INoxUnknown>> instances;
    };
    TNamespace *FindNamespace(std::string_view name);
    const TNamespace *FindNamespace(std::string_view name) const;

    std::vector<int> m_controlIDs;
    std::vector<TNoxControlClass> m_controlClasses;
    std::vector<TNamespace> m_namespaces;
    std::vector<INoxLink *> m_links;
};

// ---------------------------------------------------------------------------------------------
// The one system object of the process (created in start-up, destroyed at shutdown).

// Creates the system; asserted when one exists already.
TNoxSystem &CreateNoxSystem();
// The system, or nullptr before CreateNoxSystem / after DestroyNoxSystem.
TNoxSystem *NoxSystem();
// The system; asserts that it exists.
TNoxSystem &NoxSystemRef();
// Destroys the system. While links are still alive it throws ENoxSystem "System: Link leak: <n>"
// and keeps the system, so that the remaining links can still be destroyed safely later.
void DestroyNoxSystem();
