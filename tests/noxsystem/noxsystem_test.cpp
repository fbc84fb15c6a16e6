/*
 * Exercises the component system: GUID text parsing, a service registry keyed by interface ID and
 * a namespace compared without case, a table of control classes by integer ID, links whose
 * listener and reverse lists are kept in step, enumeration of links by interface in creation
 * order, and the lifetime of the single system object. Every component registers a link with the
 * system. NoxSystemTest therefore creates the system before its owner component and destroys the
 * owner first. DestroyNoxSystem reports links that are still alive as a leak and then keeps the
 * system, and tests that destroy the system themselves leave TearDown nothing to do.
 */
#include "base/Assert.h"
#include "noxsystem/NoxSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// An interface some test components implement, announced like the program's own interfaces.
class ITestListener : public virtual INoxUnknown {
public:
    // Parsed in a constant expression, so malformed text here stops the build.
    static constexpr TGUID IID = TGUID::Parse("{0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9}");
    virtual void Notify(int value) = 0;
};
TW_NOX_INTERFACE(ITestListener)

// An interface nobody implements.
class IUnused : public virtual INoxUnknown {
public:
    static constexpr TGUID IID = TGUID::Parse("{11111111-2222-3333-4444-555555555555}");
};
TW_NOX_INTERFACE(IUnused)

class TPlain : public TNoxComponent {
public:
    // The name argument becomes the component's class name, so the control tests can tell which
    // factory ran.
    explicit TPlain(TNoxComponent *owner = nullptr, std::string name = "TPlain") : TNoxComponent(owner, std::move(name))
    {}
};

// Implements ITestListener on top of being a component, so lookups by that ID find it.
class TListening : public TNoxComponent, public ITestListener {
public:
    explicit TListening(TNoxComponent *owner = nullptr, std::string name = "TListening")
        : TNoxComponent(owner, std::move(name))
    {}
    // Keeps each notified value in arrival order.
    void Notify(int value) override { received.push_back(value); }
    std::vector<int> received;
};

// A component that says it is a control and records where it was placed.
class TFakeControl : public TNoxComponent {
public:
    explicit TFakeControl(TNoxComponent *owner = nullptr) : TNoxComponent(owner, "TFakeControl") {}
    // Claims to be a control, so CreateControlIn hands it its parent through PlaceIn.
    bool IsControl() const override { return true; }
    void PlaceIn(INoxComponent *parent) override { placedIn = parent; }
    INoxComponent *placedIn = nullptr;
};

// A component without a link: a registered class must not produce one.
class TLinkless : public INoxComponent {
public:
    // Has no link at all, so the system refuses it when a control class produces it.
    INoxLink *GetLink() override { return nullptr; }
    std::string ComponentClassName() const override { return "TLinkless"; }
};

class TService : public virtual INoxUnknown {
public:
    // The tag tells registered instances apart, and the shared_ptr use counts show when the
    // registry lets go of one.
    explicit TService(int tag) : tag(tag) {}
    int tag;
};

// Implements only the interface, so the typed service lookup can convert to it.
class TTypedService : public ITestListener {
public:
    void Notify(int) override {}
};

class NoxSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The system must exist before any component, since each component registers a link on
        // construction.
        system = &CreateNoxSystem();
        owner = std::make_unique<TPlain>(nullptr, "TOwner");
    }
    void TearDown() override
    {
        // The owner goes before the system, so its link and those of the components it owns leave
        // first.
        owner.reset();
        // Some tests destroy the system themselves; then there is nothing left to destroy.
        if (NoxSystem())
            DestroyNoxSystem();
    }
    TNoxSystem *system = nullptr;
    std::unique_ptr<TPlain> owner;
};

// Downcast to the concrete link to reach its listener and reverse lists.
TNoxLink *LinkOf(TNoxComponent &c) { return static_cast<TNoxLink *>(c.GetLinkEx()); }

bool Contains(const std::vector<INoxLink *> &list, INoxLink *link)
{
    return std::find(list.begin(), list.end(), link) != list.end();
}

} // namespace

// ---------------------------------------------------------------------------------------------

TEST(GUID, ParsesAndFormatsRoundTrip)
{
    // Lower case is accepted and printed in upper case. Braces are optional on input and always
    // present on output, and each printed form parses back to the same value.
    struct Case {
        const char *text;
        const char *formatted;
    } cases[] = {
        {"{48F1885A-6490-4C9C-A61B-0037866E7BCB}", "{48F1885A-6490-4C9C-A61B-0037866E7BCB}"},
        {"{b2abb6f8-b7a0-4d92-8351-617605e7c002}", "{B2ABB6F8-B7A0-4D92-8351-617605E7C002}"},
        {"BF5BFF9F-2B71-4098-96E5-9006C5EA6444", "{BF5BFF9F-2B71-4098-96E5-9006C5EA6444}"},
        {"{00000000-0000-0000-0000-000000000000}", "{00000000-0000-0000-0000-000000000000}"},
    };
    for (const auto &c : cases) {
        const TGUID g = TGUID::Parse(c.text);
        EXPECT_EQ(g.ToString(), c.formatted) << c.text;
        EXPECT_EQ(TGUID::Parse(g.ToString()), g);
    }
    // The bytes follow the text order: the first two hex digits give byte 0, the last two give
    // byte 15.
    EXPECT_EQ(TGUID::Parse("{48F1885A-6490-4C9C-A61B-0037866E7BCB}").bytes[0], 0x48);
    EXPECT_EQ(TGUID::Parse("{48F1885A-6490-4C9C-A61B-0037866E7BCB}").bytes[15], 0xCB);
    EXPECT_TRUE(TGUID{}.IsNull());
    EXPECT_FALSE(IID_INoxLink.IsNull());
    EXPECT_NE(IID_INoxLink, IID_INoxLinkEx);
}

TEST(GUID, RejectsMalformedText)
{
    const char *bad[] = {
        "",
        "{}",
        "{48F1885A-6490-4C9C-A61B-0037866E7BC}",   // one digit short
        "{48F1885A-6490-4C9C-A61B-0037866E7BCBB}", // one digit long
        "{48F1885A+6490-4C9C-A61B-0037866E7BCB}",  // wrong separator
        "{48F1885G-6490-4C9C-A61B-0037866E7BCB}",  // not hex
        "(48F1885A-6490-4C9C-A61B-0037866E7BCB)",  // wrong brackets
        "{48F1885A-6490-4C9C-A61B-0037866E7BCB",   // unclosed
    };
    for (const char *text : bad) {
        // Preset to a known value, so the check below proves TryParse leaves it alone on failure.
        TGUID out = IID_INoxLink;
        EXPECT_FALSE(TGUID::TryParse(text, out)) << text;
        EXPECT_EQ(out, IID_INoxLink) << "untouched on failure: " << text;
        // Parse reports the same failures by throwing std::invalid_argument.
        EXPECT_THROW(TGUID::Parse(text), std::invalid_argument) << text;
    }
}

// ---------------------------------------------------------------------------------------------
// Services

TEST_F(NoxSystemTest, ServicesAreFoundReplacedAndUnregistered)
{
    // A TService is accepted under IID_IImageLists, so the registry stores the instance whatever
    // the ID.
    const TGUID iid = IID_IImageLists;
    EXPECT_EQ(system->GetService(iid), nullptr) << "never registered";

    auto first = std::make_shared<TService>(1);
    system->RegisterService(iid, first);
    EXPECT_EQ(system->GetService(iid), first);

    auto second = std::make_shared<TService>(2);
    // The empty namespace is the default one, so this replaces the first instance.
    system->RegisterService(iid, "", second);
    EXPECT_EQ(system->GetService(iid), second) << "the second instance replaces the first";
    // A use count of 1 means only this test still holds the instance.
    EXPECT_EQ(first.use_count(), 1) << "the replaced instance is released";

    system->UnregisterService(iid);
    EXPECT_EQ(system->GetService(iid), nullptr);
    EXPECT_EQ(second.use_count(), 1) << "no entry is left behind";
    // Unregistering an absent ID, or one in an unknown namespace, is ignored.
    system->UnregisterService(iid); // absent ID: ignored
    system->UnregisterService(iid, "NoSuchNamespace");
}

TEST_F(NoxSystemTest, ServicesLiveInNamespacesComparedWithoutCase)
{
    auto a = std::make_shared<TService>(1);
    auto b = std::make_shared<TService>(2);
    auto c = std::make_shared<TService>(3);
    system->RegisterService(IID_IPanelAdjust, a);
    system->RegisterService(IID_IPanelAdjust, "Reports", b);
    system->RegisterService(IID_IDataSets, c);

    EXPECT_EQ(system->GetService(IID_IPanelAdjust), a);
    // "REPORTS" finds the service stored under "Reports". The namespace alone is not enough: the
    // ID must match too.
    EXPECT_EQ(system->GetNamedService(IID_IPanelAdjust, "REPORTS"), b);
    EXPECT_EQ(system->GetNamedService(IID_IDataSets, "reports"), nullptr);
    EXPECT_EQ(system->GetNamedService(IID_IPanelAdjust, "other"), nullptr);

    // Removing from the middle of a namespace keeps the other entries reachable.
    auto d = std::make_shared<TService>(4);
    system->RegisterService(IID_IMainFormFiller, d);
    // Removes only the default-namespace entry of that ID; other IDs and the named entry stay
    // reachable.
    system->UnregisterService(IID_IPanelAdjust);
    EXPECT_EQ(system->GetService(IID_IDataSets), c);
    EXPECT_EQ(system->GetService(IID_IMainFormFiller), d);
    EXPECT_EQ(system->GetNamedService(IID_IPanelAdjust, "Reports"), b);

    // Typed access converts the stored instance to the interface of its ID.
    auto typedService = std::make_shared<TTypedService>();
    system->RegisterService(ITestListener::IID, typedService);
    // The typed form looks up T::IID and converts the stored pointer to T.
    EXPECT_EQ(system->GetService<ITestListener>(), typedService);
    EXPECT_EQ(system->GetService<ITestListener>("Reports"), nullptr);
}

TEST_F(NoxSystemTest, NullServiceIsAsserted)
{
    try {
        // A null instance trips the internal assertion, which throws EInternalError tagged with
        // the unit UnitNoxSystem.
        system->RegisterService(IID_IImageLists, nullptr);
        FAIL() << "no assertion";
    } catch (const EInternalError &e) {
        EXPECT_EQ(e.unit(), "UnitNoxSystem");
    }
}

// ---------------------------------------------------------------------------------------------
// Control IDs

TEST_F(NoxSystemTest, UnregisteringFromTheMiddleKeepsOrderAndClasses)
{
    // The string given to Of names the record only; the created component still reports TPlain,
    // its default class name.
    system->RegisterControl(3, TNoxControlClass::Of<TPlain>("A"));
    system->RegisterControl(1, {"B", [](INoxComponent *o) -> INoxComponent * {
                                    return new TPlain(dynamic_cast<TNoxComponent *>(o), "TClassB");
                                }});
    system->RegisterControl(4, {"C", [](INoxComponent *o) -> INoxComponent * {
                                    return new TPlain(dynamic_cast<TNoxComponent *>(o), "TClassC");
                                }});
    system->RegisterControl(5, {"D", [](INoxComponent *o) -> INoxComponent * {
                                    return new TPlain(dynamic_cast<TNoxComponent *>(o), "TClassD");
                                }});
    // Removing ID 1 from the middle keeps 3, 4 and 5 in registration order, each still making its
    // own class.
    system->UnregisterControl(1);
    system->UnregisterControl(99); // unknown: ignored
    EXPECT_EQ(system->ControlIDs(), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(system->CreateControl(3, owner.get())->GetComponent()->ComponentClassName(), "TPlain");
    EXPECT_EQ(system->CreateControl(4, owner.get())->GetComponent()->ComponentClassName(), "TClassC");
    EXPECT_EQ(system->CreateControl(5, owner.get())->GetComponent()->ComponentClassName(), "TClassD");
    // Every created component is owned by the owner passed in.
    EXPECT_EQ(owner->OwnedComponents().size(), 3u) << "the owner holds what was created";
}

TEST_F(NoxSystemTest, DuplicateIDsFindTheFirstUntilItIsRemoved)
{
    auto make = [](std::string name) {
        return TNoxControlClass{name, [name](INoxComponent *o) -> INoxComponent * {
                                    return new TPlain(dynamic_cast<TNoxComponent *>(o), name);
                                }};
    };
    // Both records are stored under ID 2. Creation uses the first one, and each unregistration
    // removes the earliest that remains.
    system->RegisterControl(2, make("TFirst"));
    system->RegisterControl(2, make("TSecond"));
    EXPECT_EQ(system->CreateControl(2, owner.get())->GetComponent()->ComponentClassName(), "TFirst");
    system->UnregisterControl(2);
    EXPECT_EQ(system->CreateControl(2, owner.get())->GetComponent()->ComponentClassName(), "TSecond");
    system->UnregisterControl(2);
    EXPECT_FALSE(system->IsControlRegistered(2));
}

TEST_F(NoxSystemTest, UnknownControlIDRaisesItsMessage)
{
    system->RegisterControl(1, TNoxControlClass::Of<TPlain>("TPlain"));
    // Zero, an unregistered positive ID and a negative ID each raise ENoxSystem with the ID in the
    // message.
    for (int id : {0, 7, -3}) {
        try {
            system->CreateControl(id, owner.get());
            FAIL() << "no error for " << id;
        } catch (const ENoxSystem &e) {
            EXPECT_EQ(std::string(e.what()), "Unknown control ID: " + std::to_string(id));
        }
    }
    EXPECT_THROW(system->CreateControlIn(7, owner.get(), owner.get()), ENoxSystem);
    // A failed creation leaves no link behind, so only the owner's link remains.
    EXPECT_EQ(system->LinkCount(), 1) << "only the owner's link: nothing was created";
}

TEST_F(NoxSystemTest, BadControlClassesAreAsserted)
{
    // An empty class record is refused at registration and leaves the table empty.
    EXPECT_THROW(system->RegisterControl(1, TNoxControlClass{}), EInternalError);
    EXPECT_TRUE(system->ControlIDs().empty());

    // A factory whose component has no link can still be registered; the refusal comes when
    // CreateControl makes such a component.
    system->RegisterControl(8, {"TLinkless", [](INoxComponent *) -> INoxComponent * { return new TLinkless(); }});
    try {
        system->CreateControl(8, owner.get());
        FAIL() << "a class without a link must be refused";
    } catch (const EInternalError &e) {
        EXPECT_EQ(e.unit(), "UnitNoxSystem");
    }
}

TEST_F(NoxSystemTest, CreateControlInPlacesControlsOnly)
{
    system->RegisterControl(1, TNoxControlClass::Of<TFakeControl>("TFakeControl"));
    system->RegisterControl(2, TNoxControlClass::Of<TPlain>("TPlain"));
    TPlain parent(owner.get(), "TParent");

    // The created control receives its parent through PlaceIn, and its control and its component
    // are the same object.
    INoxLink *control = system->CreateControlIn(1, owner.get(), &parent);
    EXPECT_EQ(static_cast<TFakeControl *>(control->GetComponent())->placedIn, &parent);
    EXPECT_EQ(control->GetControl(), control->GetComponent());

    // A null parent is passed to PlaceIn unchanged.
    INoxLink *noParent = system->CreateControlIn(1, owner.get(), nullptr);
    EXPECT_EQ(static_cast<TFakeControl *>(noParent->GetComponent())->placedIn, nullptr);

    // A component that is not a control is created but not placed, and asking its link for a
    // control throws EInvalidCast.
    INoxLink *plain = system->CreateControlIn(2, owner.get(), &parent); // not a control: not placed
    try {
        plain->GetControl();
        FAIL() << "a plain component is not a control";
    } catch (const EInvalidCast &e) {
        EXPECT_STREQ(e.what(), "Invalid class typecast");
    }
}

TEST_F(NoxSystemTest, OwnerDestroysWhatItOwns)
{
    system->RegisterControl(1, TNoxControlClass::Of<TPlain>("TPlain"));
    system->CreateControl(1, owner.get());
    system->CreateControl(1, owner.get());
    // Deleting an owned component takes it off the owner's list. The link count of 2 is then the
    // owner plus the remaining component.
    auto *early = owner->OwnedComponents().front();
    delete early; // destroyed before its owner: leaves the owner's list
    EXPECT_EQ(owner->OwnedComponents().size(), 1u);
    EXPECT_EQ(system->LinkCount(), 2);
    // Destroying the owner destroys the remaining component, and every link goes.
    owner.reset();
    EXPECT_EQ(system->LinkCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// Links and listeners

TEST_F(NoxSystemTest, AddingAListenerTwiceStoresItOnce)
{
    TPlain a, b;
    // The second AddListener is ignored, and b's reverse list records a once as its source.
    LinkOf(a)->AddListener(b.GetLink());
    LinkOf(a)->AddListener(b.GetLink());
    EXPECT_EQ(LinkOf(a)->ListenerList(), std::vector<INoxLink *>{b.GetLink()});
    EXPECT_EQ(LinkOf(b)->ReverseList(), std::vector<INoxLink *>{a.GetLink()});

    TPlain c;
    // Removing a link that is not listed changes neither side.
    LinkOf(a)->RemoveListener(c.GetLink()); // not present: nothing changes
    EXPECT_EQ(LinkOf(a)->ListenerList().size(), 1u);
    EXPECT_TRUE(LinkOf(c)->ReverseList().empty());

    LinkOf(a)->RemoveListener(b.GetLink());
    EXPECT_TRUE(LinkOf(a)->ListenerList().empty());
    EXPECT_TRUE(LinkOf(b)->ReverseList().empty());
}

TEST_F(NoxSystemTest, RemovingMovesTheLastListenerIntoTheGap)
{
    TPlain a, b, c, d;
    for (TPlain *l : {&b, &c, &d})
        LinkOf(a)->AddListener(l->GetLink());
    // Removal moves the last entry into the gap: removing b from b, c, d gives d, c, so listener
    // order is not kept.
    LinkOf(a)->RemoveListener(b.GetLink());
    EXPECT_EQ(LinkOf(a)->ListenerList(), (std::vector<INoxLink *>{d.GetLink(), c.GetLink()}));
}

TEST_F(NoxSystemTest, DestroyedFrameLeavesNoTraceInTheMainWindowsLists)
{
    TPlain mainWindow(nullptr, "TfrmMain");
    auto *frame = new TPlain(nullptr, "TfraCount");
    auto *side = new TPlain(nullptr, "TfraStatus");
    // The main window listens to its frames, and a frame listens to the main window.
    LinkOf(*frame)->AddListener(mainWindow.GetLink());
    LinkOf(*side)->AddListener(mainWindow.GetLink());
    LinkOf(mainWindow)->AddListener(frame->GetLink());
    ASSERT_EQ(LinkOf(mainWindow)->ReverseList().size(), 2u);

    // Deleting the frame removes it from the main window's listener list and takes its entry out
    // of the main window's reverse list, while side's entry stays.
    delete frame;
    EXPECT_EQ(LinkOf(mainWindow)->ListenerList(), std::vector<INoxLink *>{});
    EXPECT_EQ(LinkOf(mainWindow)->ReverseList(), std::vector<INoxLink *>{side->GetLink()});
    delete side;
    EXPECT_TRUE(LinkOf(mainWindow)->ReverseList().empty());
    // The main window and the fixture's owner are the only links left.
    EXPECT_EQ(system->LinkCount(), 2) << "the main window and the fixture's owner";
}

TEST_F(NoxSystemTest, ListenerListsStaySymmetricThroughAnySequence)
{
    // A fixed seed makes every run take the same steps.
    std::mt19937 random(12345);
    std::vector<std::unique_ptr<TPlain>> live;
    for (int i = 0; i < 6; ++i)
        live.push_back(std::make_unique<TPlain>());

    auto check = [&](int step) {
        for (auto &x : live)
            for (auto &y : live) {
                const bool listens = Contains(LinkOf(*x)->ListenerList(), y->GetLink());
                const bool reverse = Contains(LinkOf(*y)->ReverseList(), x->GetLink());
                ASSERT_EQ(listens, reverse) << "step " << step;
            }
        for (auto &x : live) {
            for (INoxLink *l : LinkOf(*x)->ListenerList())
                ASSERT_TRUE(std::any_of(live.begin(), live.end(), [&](auto &p) { return p->GetLink() == l; }))
                    << "dangling listener at step " << step;
            for (INoxLink *l : LinkOf(*x)->ReverseList())
                ASSERT_TRUE(std::any_of(live.begin(), live.end(), [&](auto &p) { return p->GetLink() == l; }))
                    << "dangling back-reference at step " << step;
        }
    };

    // In each of 600 steps, values 0 to 4 add a listener and 5 to 7 remove one. Values 8 and 9
    // destroy a component while more than two live, and otherwise make a new one. The two picks
    // may coincide, so a component can also listen to itself.
    for (int step = 0; step < 600; ++step) {
        const int op = static_cast<int>(random() % 10);
        auto pick = [&]() -> TPlain & { return *live[random() % live.size()]; };
        if (op < 5) {
            LinkOf(pick())->AddListener(pick().GetLink());
        } else if (op < 8) {
            LinkOf(pick())->RemoveListener(pick().GetLink());
        } else if (live.size() > 2) {
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(random() % live.size()));
        } else {
            live.push_back(std::make_unique<TPlain>());
        }
        check(step);
        // An ASSERT inside the lambda returns only from the lambda, so the loop checks for a fatal
        // failure itself.
        if (HasFatalFailure())
            return;
        // Topping up to four keeps enough components to form pairs.
        if (live.size() < 4)
            live.push_back(std::make_unique<TPlain>());
    }
}

TEST_F(NoxSystemTest, ListenerErrorsAndAssertions)
{
    TPlain a, b;
    try {
        // Removing a reverse entry that is not there throws ENoxSystem with this message.
        LinkOf(a)->RemoveListenerReverse(b.GetLink());
        FAIL() << "no error";
    } catch (const ENoxSystem &e) {
        EXPECT_STREQ(e.what(), "Remove Listener Reverse: Listener not found.");
    }
    try {
        // A null listener trips the assertion rather than raising an ENoxSystem error.
        LinkOf(a)->AddListener(nullptr);
        FAIL() << "no assertion";
    } catch (const EInternalError &e) {
        EXPECT_EQ(e.unit(), "UnitNoxSystem");
    }
    EXPECT_THROW(system->RegisterLink(nullptr), EInternalError);
    EXPECT_THROW(system->UnregisterLink(nullptr), EInternalError);
    // AddListenerReverse returns the position of the new entry in the reverse list: 0 for the
    // first, 1 for the second.
    EXPECT_EQ(LinkOf(a)->AddListenerReverse(b.GetLink()), 0);
    EXPECT_EQ(LinkOf(a)->AddListenerReverse(owner->GetLink()), 1);
    // Both reverse entries are taken out again before a and b are destroyed.
    LinkOf(a)->RemoveListenerReverse(b.GetLink());
    LinkOf(a)->RemoveListenerReverse(owner->GetLink());
}

TEST_F(NoxSystemTest, ListenersEnumeratesThoseImplementingTheInterface)
{
    TPlain source;
    TListening l1;
    TPlain p;
    TListening l2;
    for (TNoxComponent *c : std::initializer_list<TNoxComponent *>{&l1, &p, &l2})
        LinkOf(source)->AddListener(c->GetLink());
    // Only listeners implementing the interface are returned, in the order they were added.
    EXPECT_EQ(LinkOf(source)->Listeners(ITestListener::IID).ToVector(),
              (std::vector<INoxLink *>{l1.GetLink(), l2.GetLink()}));
    // Every link implements INoxLink, so all three listeners match.
    EXPECT_EQ(LinkOf(source)->Listeners(IID_INoxLink).ToVector().size(), 3u);
    EXPECT_TRUE(LinkOf(source)->Listeners(IUnused::IID).ToVector().empty());
}

// ---------------------------------------------------------------------------------------------
// Broadcasts

TEST_F(NoxSystemTest, AllLinksVisitsImplementersInCreationOrder)
{
    auto l1 = std::make_unique<TListening>(nullptr, "first");
    TPlain p1;
    auto l2 = std::make_unique<TListening>(nullptr, "second");
    TPlain p2;
    auto l3 = std::make_unique<TListening>(nullptr, "third");

    std::vector<std::string> visited;
    // AllLinks yields the links of components implementing the ID, in creation order, so the
    // second one, l2, receives 2.
    for (INoxLink *link : system->AllLinks(ITestListener::IID)) {
        visited.push_back(link->GetComponent()->ComponentClassName());
        NoxQuery<ITestListener>(link)->Notify(static_cast<int>(visited.size()));
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(l2->received, std::vector<int>{2});

    // Removing one from the middle keeps the order of the others.
    l2.reset();
    // A component made after a removal comes last, and AllComponents returns the interface
    // pointers in that same order.
    auto l4 = std::make_unique<TListening>(nullptr, "fourth");
    std::vector<ITestListener *> typed = system->AllComponents<ITestListener>();
    ASSERT_EQ(typed.size(), 3u);
    EXPECT_EQ(typed[0], static_cast<ITestListener *>(l1.get()));
    EXPECT_EQ(typed[1], static_cast<ITestListener *>(l3.get()));
    EXPECT_EQ(typed[2], static_cast<ITestListener *>(l4.get()));
}

TEST_F(NoxSystemTest, AllLinksWithoutImplementersYieldsNothing)
{
    TPlain a, b;
    // An enumerator over no links returns false from MoveNext, gives null as Current and stays at
    // the end.
    TNoxLinkEnumerator e = system->AllLinks(IUnused::IID).GetEnumerator();
    EXPECT_FALSE(e.MoveNext());
    EXPECT_EQ(e.Current(), nullptr);
    EXPECT_FALSE(e.MoveNext()) << "stays at the end";
    int count = 0;
    for ([[maybe_unused]] INoxLink *link : system->AllLinks(IUnused::IID))
        ++count;
    EXPECT_EQ(count, 0);
    // An ID nobody announced is implemented by nobody either.
    EXPECT_TRUE(system->AllLinks(TGUID::Parse("{99999999-9999-9999-9999-999999999999}")).ToVector().empty());
}

TEST_F(NoxSystemTest, ComponentsAnswerForTheirLinkInterfaces)
{
    TListening l;
    TPlain p;
    // A component answers for both link interfaces as well as for the interfaces it implements
    // itself.
    EXPECT_TRUE(l.SupportsInterface(IID_INoxLink));
    EXPECT_TRUE(l.SupportsInterface(IID_INoxLinkEx));
    EXPECT_TRUE(l.SupportsInterface(ITestListener::IID));
    EXPECT_FALSE(p.SupportsInterface(ITestListener::IID));
    // Querying a component for INoxLink gives its link.
    EXPECT_EQ(NoxQuery(&l, IID_INoxLink), static_cast<INoxUnknown *>(l.GetLink()));
    TLinkless linkless;
    EXPECT_FALSE(linkless.SupportsInterface(IID_INoxLink));
    // Querying a null pointer gives null.
    EXPECT_EQ(NoxQuery(nullptr, IID_INoxLink), nullptr);
    // The link converts to its component's interfaces.
    EXPECT_EQ(NoxQuery<ITestListener>(l.GetLink()), static_cast<ITestListener *>(&l));
    EXPECT_EQ(NoxQuery<ITestListener>(p.GetLink()), nullptr);
    EXPECT_EQ(NoxQuery<INoxLinkEx>(p.GetLink()), p.GetLinkEx());
}

// ---------------------------------------------------------------------------------------------
// Lifetime of the system

TEST_F(NoxSystemTest, LinkLeakIsReportedAndTheSystemKept)
{
    // leaked outlives the owner, so its link is still counted when the system is destroyed.
    auto leaked = std::make_unique<TPlain>();
    owner.reset();
    try {
        DestroyNoxSystem();
        FAIL() << "no leak reported";
    } catch (const ENoxSystem &e) {
        EXPECT_STREQ(e.what(), "System: Link leak: 1");
    }
    // The system survives the leak report, so the leaked component can still remove its link
    // afterwards.
    ASSERT_EQ(NoxSystem(), system) << "kept so the late link can still leave";
    leaked.reset();
    // Once the last link is gone, destruction succeeds, and TearDown then finds no system.
    EXPECT_NO_THROW(DestroyNoxSystem());
    EXPECT_EQ(NoxSystem(), nullptr);
}

TEST_F(NoxSystemTest, LinksNeedASystemAndThereIsOnlyOne)
{
    // A second system is refused while one exists.
    EXPECT_THROW(CreateNoxSystem(), EInternalError);
    owner.reset();
    DestroyNoxSystem();
    try {
        // A component needs the system for its link, so construction throws once the system is
        // gone.
        TPlain orphan;
        FAIL() << "a link without a system must be refused";
    } catch (const EInternalError &e) {
        EXPECT_EQ(e.unit(), "UnitNoxSystem");
    }
    // NoxSystemRef throws when there is no system.
    EXPECT_THROW(NoxSystemRef(), EInternalError);
}

TEST_F(NoxSystemTest, ServicesAreReleasedWithTheSystem)
{
    auto service = std::make_shared<TService>(5);
    system->RegisterService(IID_IImageLists, service);
    owner.reset();
    DestroyNoxSystem();
    // Destroying the system releases every registered service.
    EXPECT_EQ(service.use_count(), 1);
}
