/*
 * Defines a small object model for tests: seven classes and one enum in a module, with a
 * definition object for each attribute, relationship and operation. The module is built once, on
 * first use; its classes then get their superclasses and members in separate passes. Definitions
 * receive a generic ModelObject, cast it to the concrete base class and reach its field or
 * relationship holder; applyChange(), where overridden, goes through the object's setter instead.
 * An object's relationship holders are tied to their definitions by bindRelationships(), which the
 * newX() functions call right after construction. Two process-wide string lists are shared by
 * everything that uses the schema.
 */
#include "TestSchema.h"

#include "ostrel/core/Attribute.h"
#include "ostrel/core/Immortal.h"
#include "ostrel/core/Operation.h"
#include "ostrel/core/PrimitiveTypes.h"
#include "ostrel/core/ReferenceKind.h"

#include "base/core/Boxed.h"

namespace ostrel::test_schema {

using base::core::Object;
using base::core::UUID;
using core::ClassDefinition;
using core::Member;
using core::ModelObject;
using core::OneToManyRelationship;
using core::OneToOneRelationship;
using core::ReferenceKind;

// The vector is created on the first call, so it can be used even from another file's static
// initialiser. It is one list for the whole process and nothing here empties it, so a test that
// compares its full contents has to clear it first.
std::vector<std::string>& testLog()
{
    static std::vector<std::string> log;
    return log;
}

// Filled by the setAndRecord() overrides of selected_track, name, channel and gain, which append
// their member name. Plain setters and setRaw() leave it alone, so an entry shows that a write
// took the recording path. Like testLog() it keeps growing across tests until somebody clears it.
std::vector<std::string>& recordedChanges()
{
    static std::vector<std::string> changes;
    return changes;
}

// Joins class name and object id with no separator: an object of a class named "track" with id 7
// gives "track7". Null is accepted and gives "null", so callers can describe an empty relationship
// target directly.
std::string describe(const ModelObject* object)
{
    if (!object)
        return "null";
    return object->getClassDefinition()->getName().toStdString() + std::to_string(object->getObjectId());
}

namespace {
// Creates an object through its class definition, as code that knows only the schema would. T must
// match what cls->createInstance() returns, because the static_cast checks nothing. The smart
// pointer takes the object before any other call, so it is owned while it is being bound and
// numbered.
template <typename T>
SmartPtr<T> make(ClassDefinition* cls, int32_t id)
{
    const SmartPtr<T> object(static_cast<T*>(cls->createInstance()));
    // Binding is a separate step after construction. An object made with plain new has holders
    // without an owner or definition until this has run.
    object->bindRelationships();
    object->setObjectId(id);
    return object;
}
} // namespace

SmartPtr<Project> newProject(int32_t id) { return make<Project>(module()->getProjectClass(), id); }
SmartPtr<Document> newDocument(int32_t id) { return make<Document>(module()->getDocumentClass(), id); }
SmartPtr<Track> newTrack(int32_t id) { return make<Track>(module()->getTrackClass(), id); }
SmartPtr<Device> newDevice(int32_t id) { return make<Device>(module()->getDeviceClass(), id); }
SmartPtr<Clip> newClip(int32_t id) { return make<Clip>(module()->getClipClass(), id); }
SmartPtr<Bus> newBus(int32_t id) { return make<Bus>(module()->getBusClass(), id); }

// ---- enumeration --------------------------------------------------------------

namespace {
// The second argument runs 0, 1, 2 in the order in which ColourEnum adds the values. Keep the two
// lists in step when adding a colour.
core::Immortal<Colour> gRed("red", 0);
core::Immortal<Colour> gGreen("green", 1);
core::Immortal<Colour> gBlue("blue", 2);
} // namespace

// Hands out the same object on each call, so colours can be compared by pointer.
Colour* Colour::red() { return gRed.get(); }
Colour* Colour::green() { return gGreen.get(); }
Colour* Colour::blue() { return gBlue.get(); }

// The enum does not create its values; it registers the three shared Colour objects. A value
// fetched through the enum and one fetched through Colour::red() therefore refer to the same
// colour.
ColourEnum::ColourEnum() : EnumDefinition("colour", 16)
{
    addValue(Colour::red());
    addValue(Colour::green());
    addValue(Colour::blue());
}

// ---- module -------------------------------------------------------------------

OstrelTestModule* OstrelTestModule::instance()
{
    // The lambda runs once, on the first call, and C++ makes other threads wait until it has
    // finished. Code that runs inside it must not call instance() again: re-entering the
    // initialisation of a local static is undefined behaviour. Class setup therefore has to find
    // its module and model through getModule() and getModel().
    static OstrelTestModule* const theModule = [] {
        auto* m = new OstrelTestModule();
        // A reference is taken on the module, and below on the model, that nothing here gives
        // back. Both therefore stay alive until the process ends, and the raw pointer returned by
        // instance() stays valid for all callers.
        m->incrementRefCount();
        auto* model = new core::Model();
        model->incrementRefCount();
        model->addModule(m);
        // Has to follow addModule(): initialize() asks getModel() for the core module, and so do
        // the classes when they look up their superclasses.
        m->initialize();
        return m;
    }();
    return theModule;
}

core::Model* OstrelTestModule::model() { return instance()->getModel(); }

// Only creates and registers the classes and the enum. Superclasses and members have to wait for
// initialize(), because at this point the module does not belong to a model yet.
OstrelTestModule::OstrelTestModule()
    : ModuleDefinition("ostrel_test"), mProjectClass(new ProjectClass()), mDocumentClass(new DocumentClass()),
      mElementClass(new ElementClass()), mTrackClass(new TrackClass()), mDeviceClass(new DeviceClass()),
      mClipClass(new ClipClass()), mBusClass(new BusClass()), mColourEnum(new ColourEnum())
{
    for (ClassDefinition* cls : std::initializer_list<ClassDefinition*>{
             mProjectClass, mDocumentClass, mElementClass, mTrackClass, mDeviceClass, mClipClass, mBusClass})
        addClass(cls);
    addEnum(mColourEnum);
}

OstrelTestModule::~OstrelTestModule() = default;

// Runs three full passes instead of finishing one class at a time. By the time any class creates
// its members, every class has its superclass, so the result does not depend on the order of the
// list for that step. A new class must be added both to this list and to the one in the
// constructor.
void OstrelTestModule::initialize()
{
    // Each class here except the track class takes its superclass from the core module, so that
    // module is imported before the first pass.
    addImportedModule(getModel()->getCoreModule());
    const std::initializer_list<core::ObjectClassDefinition*> classes{
        mProjectClass, mDocumentClass, mElementClass, mTrackClass, mDeviceClass, mClipClass, mBusClass};
    for (auto* cls : classes)
        cls->initializeSuperclass();
    for (auto* cls : classes)
        cls->initializeMembers();
    for (auto* cls : classes)
        cls->finishInitialization();
}

// ---- project ------------------------------------------------------------------

class ProjectClass::DocumentRelationshipDefinition final : public core::OneToOneRelationshipDefinition {
public:
    // A strong reference: the project owns its document. Compare the weak and shared kinds used by
    // the document's own relationships to tracks.
    DocumentRelationshipDefinition() : OneToOneRelationshipDefinition("document", 12, false, ReferenceKind::strong(), true)
    {
    }
    bool isGeneric() const override { return false; }
    ClassDefinition* getOwnerClass() const override { return module()->getProjectClass(); }
    ClassDefinition* getTargetClass() const override { return module()->getDocumentClass(); }
    OneToOneRelationship* getHolder(ModelObject* object) const override
    {
        return &static_cast<ProjectBase*>(object)->mDocumentHolder;
    }
    // Goes through setDocument() instead of the holder, so a change applied by way of the schema
    // takes the same path as a direct call. checkTarget() comes first because the static_cast
    // after it would accept an object of any class.
    void applyChange(ModelObject* object, ModelObject* target) override
    {
        checkTarget(target);
        static_cast<ProjectBase*>(object)->setDocument(static_cast<Document*>(target));
    }
};

class ProjectClass::NameAttributeDefinition final : public core::StringAttributeDefinition {
public:
    // Only the flag is set. mDefaultValue keeps what the base class gave it, unlike the element's
    // name, which assigns "new".
    NameAttributeDefinition() : StringAttributeDefinition("name", 16, false) { mHasDefaultValue = true; }
    bool isGeneric() const override { return false; }
    // Reports that the attribute is not settable; it does not block anything by itself. setRaw()
    // below still writes the field.
    bool isSettable() const override { return false; }
    ClassDefinition* getOwnerClass() const override { return module()->getProjectClass(); }
    void createMember(SmartPtr<Member>& out, ModelObject* object) override
    {
        // Takes the definition from the object's own class instead of passing this. The two can
        // differ: a derived class definition that runs the inherited initializeMembers() builds a
        // name definition of its own.
        out = new core::StringAttribute(
            object, static_cast<ProjectClass*>(object->getClassDefinition())->getNameAttributeDefinition());
    }
    String getRaw(ModelObject* object) const override { return static_cast<ProjectBase*>(object)->mName; }
    void setRaw(ModelObject* object, const String& value) override { static_cast<ProjectBase*>(object)->mName = value; }
};

ProjectClass::ProjectClass() : ProjectClass("project", 16) {}
// Takes key and id as parameters so that a derived class definition can register under its own.
// TrackClass uses the matching constructor of ElementClass in this way.
ProjectClass::ProjectClass(const String& key, int32_t classId) : ObjectClassDefinition(key, classId) {}

ModelObject* ProjectClass::createInstance() { return new Project(); }

void ProjectClass::initializeSuperclass() { setSuperclass(getModel()->getCoreModule()->getObjectClass()); }

// The inherited members are added first, then the project's own. Each definition is stored in its
// smart pointer field before addMember() gets the raw pointer, and the getters used by
// bindRelationships() and createMember() read these fields, so a member that is only added would
// not be found there.
void ProjectClass::initializeMembers()
{
    ObjectClassDefinition::initializeMembers();
    mDocument = buildDocumentRelationshipDefinition();
    addMember(mDocument.get());
    mName = buildNameAttributeDefinition();
    addMember(mName.get());
}

ProjectClass::DocumentRelationshipDefinition* ProjectClass::buildDocumentRelationshipDefinition()
{
    return new DocumentRelationshipDefinition();
}

ProjectClass::NameAttributeDefinition* ProjectClass::buildNameAttributeDefinition()
{
    return new NameAttributeDefinition();
}

ProjectClass* ProjectBase::getClassDefinition() const { return module()->getProjectClass(); }

// Needs a class whose initializeMembers() has already run, since the holder is bound to the
// definition created there. The base version is called first so that inherited relationships are
// bound too.
void ProjectBase::bindRelationships()
{
    ModelObject::bindRelationships();
    mDocumentHolder.bind(this, getClassDefinition()->getDocumentRelationshipDefinition());
}

// An empty relationship gives null, because casting a null pointer yields null. The cast relies on
// targets having been checked when they were set.
Document* ProjectBase::getDocument() const { return static_cast<Document*>(mDocumentHolder.getTarget()); }

void ProjectBase::setDocument(Document* document) { mDocumentHolder.replaceTarget(document); }

// ---- document -----------------------------------------------------------------

namespace {

// The common part of the document's relationship definitions.
template <typename Base>
class DocumentRelationship : public Base {
public:
    using Base::Base;
    // Every relationship of the document shares these three answers. The inherited constructors
    // let each definition pass its name, id and reference kind straight through to the library
    // base.
    bool isGeneric() const override { return false; }
    ClassDefinition* getOwnerClass() const override { return module()->getDocumentClass(); }
    // All six document relationships lead to tracks. One that leads to another class needs its own
    // override, or checks made against the target class would use the wrong one.
    ClassDefinition* getTargetClass() const override { return module()->getTrackClass(); }
};

using OneToOne = DocumentRelationship<core::OneToOneRelationshipDefinition>;
using OneToMany = DocumentRelationship<core::OneToManyRelationshipDefinition>;

// An unchecked cast, valid only for documents. The definitions below are reached through the
// document class, which is what makes the objects they receive documents.
DocumentBase* document(ModelObject* object) { return static_cast<DocumentBase*>(object); }

} // namespace

class DocumentClass::TracksRelationshipDefinition final : public OneToMany {
public:
    // The strong list that owns the document's tracks. The other lists and single references,
    // except the master, only point at tracks weakly or share them.
    TracksRelationshipDefinition() : OneToMany("tracks", 40, false, ReferenceKind::strong(), "track") {}
    OneToManyRelationship* getHolder(ModelObject* object) const override { return &document(object)->mTracks; }
    // Insertion and removal are routed through the document's own methods, so generic editing and
    // direct calls behave alike. marked_tracks and shared_tracks do not do this and keep the base
    // class's handling.
    void insertItem(ModelObject* object, ModelObject* item, uint64_t index) override
    {
        checkTarget(item);
        document(object)->insertTrack(static_cast<Track*>(item), index);
    }
    // The item itself is ignored and only the index decides what goes, so the caller must pass the
    // index at which the item stands at that moment. After removing index 0 the former index 1 is
    // the new 0.
    void removeItem(ModelObject* object, ModelObject*, uint64_t index, bool deleteItem) override
    {
        document(object)->removeTrack(index, deleteItem);
    }
    void removeAllItems(ModelObject* object, bool) override { document(object)->removeAllTracks(); }
};

class DocumentClass::SelectedTrackRelationshipDefinition final : public OneToOne {
public:
    SelectedTrackRelationshipDefinition() : OneToOne("selected_track", 41, false, ReferenceKind::weak(), true) {}
    OneToOneRelationship* getHolder(ModelObject* object) const override { return &document(object)->mSelectedTrack; }
    // The target is checked before the entry is written, so a target that checkTarget() rejects by
    // throwing leaves no entry behind. The holder is then changed directly, without
    // setSelectedTrack(). Old and new target are not compared: selecting the same track twice
    // records "selected_track" twice.
    void setAndRecord(ModelObject* object, ModelObject* target) override
    {
        checkTarget(target);
        recordedChanges().push_back("selected_track");
        document(object)->mSelectedTrack.replaceTarget(target);
    }
    // Applies a change without recording it: setSelectedTrack() only replaces the target.
    void applyChange(ModelObject* object, ModelObject* target) override
    {
        checkTarget(target);
        document(object)->setSelectedTrack(static_cast<Track*>(target));
    }
};

class DocumentClass::MarkedTracksRelationshipDefinition final : public OneToMany {
public:
    // Weak references: marking a track does not make the document its owner. That is why
    // removeMarkedTrack() passes false for the delete flag.
    MarkedTracksRelationshipDefinition() : OneToMany("marked_tracks", 42, false, ReferenceKind::weak(), "marked_track")
    {
    }
    OneToManyRelationship* getHolder(ModelObject* object) const override { return &document(object)->mMarkedTracks; }
};

class DocumentClass::TemplateTrackRelationshipDefinition final : public OneToOne {
public:
    // A shared, single reference that generic code is told not to set. Tests set it through
    // DocumentBase::setTemplateTrack(), which does not ask isSettable().
    TemplateTrackRelationshipDefinition() : OneToOne("template_track", 43, false, ReferenceKind::shared(), true) {}
    bool isSettable() const override { return false; }
    OneToOneRelationship* getHolder(ModelObject* object) const override { return &document(object)->mTemplateTrack; }
};

class DocumentClass::SharedTracksRelationshipDefinition final : public OneToMany {
public:
    SharedTracksRelationshipDefinition() : OneToMany("shared_tracks", 44, false, ReferenceKind::shared(), "shared_track")
    {
    }
    OneToManyRelationship* getHolder(ModelObject* object) const override { return &document(object)->mSharedTracks; }
};

class DocumentClass::MasterRelationshipDefinition final
    : public DocumentRelationship<core::MovableOneToOneRelationshipDefinition> {
public:
    // The only relationship here built on the movable base, which adds releaseForMove(). It owns
    // its track strongly, as tracks does, so a track that changes its place has to be let go by
    // the document first.
    MasterRelationshipDefinition() : DocumentRelationship("master", 45, false, ReferenceKind::strong(), true) {}
    bool isSettable() const override { return false; }
    OneToOneRelationship* getHolder(ModelObject* object) const override { return &document(object)->mMaster; }
    // Empties the master so that its track can be taken elsewhere. The moving flag is raised only
    // around setMaster(nullptr), so whatever reacts to that call can tell a move from an ordinary
    // removal. Both steps have to stay inside the pair of setMoving() calls.
    void releaseForMove(ModelObject* object) override
    {
        DocumentBase* d = document(object);
        // With no master there is nothing to release, and the flag is never touched.
        if (!d->getMaster())
            return;
        d->setMoving(true);
        d->setMaster(nullptr);
        d->setMoving(false);
    }
};

DocumentClass::DocumentClass() : DocumentClass("document", 17) {}
DocumentClass::DocumentClass(const String& key, int32_t classId) : UniqueObjectClassDefinition(key, classId) {}

ModelObject* DocumentClass::createInstance() { return new Document(); }

// The superclass must agree with the C++ base: DocumentClass derives from
// UniqueObjectClassDefinition, so it names the core module's unique object class here, where the
// other core-based classes name the plain object class.
void DocumentClass::initializeSuperclass() { setSuperclass(getModel()->getCoreModule()->getUniqueObjectClass()); }

// Member ids 40 to 45 are added in ascending order. A new relationship needs a field, a build
// method, these two lines and a bind() call in DocumentBase::bindRelationships(); without the
// last, its holder stays unbound.
void DocumentClass::initializeMembers()
{
    UniqueObjectClassDefinition::initializeMembers();
    mTracks = buildTracksRelationshipDefinition();
    addMember(mTracks.get());
    mSelectedTrack = buildSelectedTrackRelationshipDefinition();
    addMember(mSelectedTrack.get());
    mMarkedTracks = buildMarkedTracksRelationshipDefinition();
    addMember(mMarkedTracks.get());
    mTemplateTrack = buildTemplateTrackRelationshipDefinition();
    addMember(mTemplateTrack.get());
    mSharedTracks = buildSharedTracksRelationshipDefinition();
    addMember(mSharedTracks.get());
    mMaster = buildMasterRelationshipDefinition();
    addMember(mMaster.get());
}

DocumentClass::TracksRelationshipDefinition* DocumentClass::buildTracksRelationshipDefinition()
{
    return new TracksRelationshipDefinition();
}
DocumentClass::SelectedTrackRelationshipDefinition* DocumentClass::buildSelectedTrackRelationshipDefinition()
{
    return new SelectedTrackRelationshipDefinition();
}
DocumentClass::MarkedTracksRelationshipDefinition* DocumentClass::buildMarkedTracksRelationshipDefinition()
{
    return new MarkedTracksRelationshipDefinition();
}
DocumentClass::TemplateTrackRelationshipDefinition* DocumentClass::buildTemplateTrackRelationshipDefinition()
{
    return new TemplateTrackRelationshipDefinition();
}
DocumentClass::SharedTracksRelationshipDefinition* DocumentClass::buildSharedTracksRelationshipDefinition()
{
    return new SharedTracksRelationshipDefinition();
}
DocumentClass::MasterRelationshipDefinition* DocumentClass::buildMasterRelationshipDefinition()
{
    return new MasterRelationshipDefinition();
}

DocumentClass* DocumentBase::getClassDefinition() const { return module()->getDocumentClass(); }

// Each holder gets exactly the definition that describes it. A mix-up would compile if the
// definitions share a base type, yet give the holder another relationship's reference kind, for
// example weak instead of strong.
void DocumentBase::bindRelationships()
{
    ModelObject::bindRelationships();
    DocumentClass* cls = getClassDefinition();
    mTracks.bind(this, cls->getTracksRelationshipDefinition());
    mSelectedTrack.bind(this, cls->getSelectedTrackRelationshipDefinition());
    mMarkedTracks.bind(this, cls->getMarkedTracksRelationshipDefinition());
    mTemplateTrack.bind(this, cls->getTemplateTrackRelationshipDefinition());
    mSharedTracks.bind(this, cls->getSharedTracksRelationshipDefinition());
    mMaster.bind(this, cls->getMasterRelationshipDefinition());
}

Track* DocumentBase::getTrack(uint64_t index) const { return static_cast<Track*>(mTracks.getItem(index)); }
void DocumentBase::insertTrack(Track* track, uint64_t index) { mTracks.insertItem(track, index); }
// The flag is handed on to the list unchanged; removeItem() of the tracks definition supplies it
// from its deleteItem argument.
void DocumentBase::removeTrack(uint64_t index, bool deleted) { mTracks.removeItemAt(index, deleted); }
void DocumentBase::removeAllTracks() { mTracks.removeAllItems(); }
Track* DocumentBase::getSelectedTrack() const { return static_cast<Track*>(mSelectedTrack.getTarget()); }
void DocumentBase::setSelectedTrack(Track* track) { mSelectedTrack.replaceTarget(track); }
void DocumentBase::insertMarkedTrack(Track* track, uint64_t index) { mMarkedTracks.insertItem(track, index); }
// Never asks for deletion, since the marked list does not own its tracks. Taking a mark off leaves
// the track in place in the document.
void DocumentBase::removeMarkedTrack(uint64_t index) { mMarkedTracks.removeItemAt(index, false); }
Track* DocumentBase::getTemplateTrack() const { return static_cast<Track*>(mTemplateTrack.getTarget()); }
void DocumentBase::setTemplateTrack(Track* track) { mTemplateTrack.replaceTarget(track); }
void DocumentBase::insertSharedTrack(Track* track, uint64_t index) { mSharedTracks.insertItem(track, index); }
Track* DocumentBase::getMaster() const { return static_cast<Track*>(mMaster.getTarget()); }
void DocumentBase::setMaster(Track* track) { mMaster.replaceTarget(track); }

// ---- element ------------------------------------------------------------------

class ElementClass::NameAttributeDefinition final : public core::StringAttributeDefinition {
public:
    // Lengths from 1 to 8 are allowed: the default "new" has 3 characters and fits, "keyboard" has
    // 8 and just fits, and "keyboards" has 9 and is too long. The limits are only stored here;
    // setRaw() below does not test them.
    NameAttributeDefinition() : StringAttributeDefinition("name", 20, false)
    {
        mHasDefaultValue = true;
        mDefaultValue = "new";
        mMinimumLength = 1;
        mMaximumLength = 8;
    }
    bool isGeneric() const override { return false; }
    // Names the element class even for the copy of this definition that belongs to the track
    // class, because the attribute is declared on elements.
    ClassDefinition* getOwnerClass() const override { return module()->getElementClass(); }
    void createMember(SmartPtr<Member>& out, ModelObject* object) override
    {
        out = new core::StringAttribute(
            object, static_cast<ElementClass*>(object->getClassDefinition())->getNameAttributeDefinition());
    }
    String getRaw(ModelObject* object) const override { return static_cast<ElementBase*>(object)->mName; }
    void setRaw(ModelObject* object, const String& value) override { static_cast<ElementBase*>(object)->mName = value; }
    // Records first and then writes the field directly, bypassing setName(). Setting the present
    // name again still adds an entry, as the values are not compared.
    void setAndRecord(ModelObject* object, const String& value) override
    {
        recordedChanges().push_back("name");
        setRaw(object, value);
    }
    // The opposite path to setAndRecord(): the object's setter does the work and nothing is
    // recorded here.
    void applyChange(ModelObject* object, const String& value) override
    {
        static_cast<ElementBase*>(object)->setName(value);
    }
};

ElementClass::ElementClass() : ElementClass("element", 19) {}
ElementClass::ElementClass(const String& key, int32_t classId) : ObjectClassDefinition(key, classId) {}

void ElementClass::initializeSuperclass() { setSuperclass(getModel()->getCoreModule()->getObjectClass()); }

// Runs for the element class and, through TrackClass::initializeMembers(), a second time for the
// track class. Each of the two class objects thus holds its own name definition.
void ElementClass::initializeMembers()
{
    ObjectClassDefinition::initializeMembers();
    mName = buildNameAttributeDefinition();
    addMember(mName.get());
}

ElementClass::NameAttributeDefinition* ElementClass::buildNameAttributeDefinition()
{
    return new NameAttributeDefinition();
}

ElementClass* ElementBase::getClassDefinition() const { return module()->getElementClass(); }

// ---- track --------------------------------------------------------------------

namespace {

TrackBase* track(ModelObject* object) { return static_cast<TrackBase*>(object); }
// Gives the definition object of the object's actual class. The createMember() methods below use
// it to find the attribute definition that belongs to that class.
TrackClass* trackClass(ModelObject* object) { return static_cast<TrackClass*>(object->getClassDefinition()); }

// The shared part of the track's attributes and relationships. Unlike the document's counterpart
// it leaves getTargetClass() to the relationships, as devices and clips lead to different classes.
template <typename Base>
class TrackMember : public Base {
public:
    using Base::Base;
    bool isGeneric() const override { return false; }
    ClassDefinition* getOwnerClass() const override { return module()->getTrackClass(); }
};

} // namespace

class TrackClass::MutedAttributeDefinition final : public TrackMember<core::BoolAttributeDefinition> {
public:
    // Uses the shared false object as default instead of allocating a new box, as the numeric
    // attributes do.
    MutedAttributeDefinition() : TrackMember("muted", 21, false)
    {
        mDefaultValue = base::core::BoolObject::falseObject();
    }
    bool isSettable() const override { return false; }
    void createMember(SmartPtr<Member>& out, ModelObject* object) override
    {
        out = new core::BoolAttribute(object, trackClass(object)->getMutedAttributeDefinition());
    }
    bool getRaw(ModelObject* object) const override { return track(object)->mMuted; }
    void setRaw(ModelObject* object, bool value) override { track(object)->mMuted = value; }
    // Goes through setMuted(), while setRaw() writes the field alone. isSettable() returning false
    // does not stop either of them.
    void applyChange(ModelObject* object, bool value) override { track(object)->setMuted(value); }
};

class TrackClass::ChannelAttributeDefinition final : public TrackMember<core::Int32AttributeDefinition> {
public:
    // The limits are inclusive as written, 1 to 24, and the default sits on the lower one. They
    // are boxed values kept in the definition; setRaw() stores what it is given, so 25 has to be
    // turned away before it gets there.
    ChannelAttributeDefinition() : TrackMember("channel", 22, false)
    {
        mDefaultValue = new base::core::Int32(1);
        mMinimum = new base::core::Int32(1);
        mMaximum = new base::core::Int32(24);
    }
    void createMember(SmartPtr<Member>& out, ModelObject* object) override
    {
        out = new core::Int32Attribute(object, trackClass(object)->getChannelAttributeDefinition());
    }
    int32_t getRaw(ModelObject* object) const override { return track(object)->mChannel; }
    void setRaw(ModelObject* object, int32_t value) override { track(object)->mChannel = value; }
    // Leaves "channel" in the list before the field changes. Going through setRaw() instead of
    // setChannel() keeps the setter out of the recording path.
    void setAndRecord(ModelObject* object, int32_t value) override
    {
        recordedChanges().push_back("channel");
        setRaw(object, value);
    }
    void applyChange(ModelObject* object, int32_t value) override { track(object)->setChannel(value); }
};

class TrackClass::PositionAttributeDefinition final : public TrackMember<core::Int64AttributeDefinition> {
public:
    PositionAttributeDefinition() : TrackMember("position", 23, false)
    {
        // This default is 2^53 + 1, the smallest positive integer that a double cannot represent.
        // Passed through a double it would come back as 9007199254740992, so it shows whether a
        // 64-bit value stays an integer all the way.
        mDefaultValue = new base::core::Int64(9007199254740993);
    }
    void createMember(SmartPtr<Member>& out, ModelObject* object) override
    {
        out = new core::Int64Attribute(object, trackClass(object)->getPositionAttributeDefinition());
    }
    int64_t getRaw(ModelObject* object) const override { return track(object)->mPosition; }
    void setRaw(ModelObject* object, int64_t value) override { track(object)->mPosition = value; }
};

class TrackClass::GainAttributeDefinition final : public TrackMember<core::FloatAttributeDefinition> {
public:
    // The default 0.5 lies midway between the limits, and all three numbers are exact in binary,
    // so tests may compare them with ==.
    GainAttributeDefinition() : TrackMember("gain", 24, false)
    {
        mDefaultValue = new base::core::Float(0.5f);
        mMinimum = new base::core::Float(0.0f);
        mMaximum = new base::core::Float(1.0f);
    }
    void createMember(SmartPtr<Member>& out, ModelObject* object) override
    {
        out = new core::FloatAttribute(object, trackClass(object)->getGainAttributeDefinition());
    }
    float getRaw(ModelObject* object) const override { return track(object)->mGain; }
    void setRaw(ModelObject* object, float value) override { track(object)->mGain = value; }
    void setAndRecord(ModelObject* object, float value) override
    {
        recordedChanges().push_back("gain");
        setRaw(object, value);
    }
};

class TrackClass::VolumeAttributeDefinition final : public TrackMember<core::DoubleAttributeDefinition> {
public:
    // Sets a maximum but no minimum, so the definition covers the case of a range open at the
    // lower end. Gain, by contrast, sets both.
    VolumeAttributeDefinition() : TrackMember("volume", 25, false)
    {
        mDefaultValue = new base::core::Double(1.0);
        mMaximum = new base::core::Double(2.0);
    }
    void createMember(SmartPtr<Member>& out, ModelObject* object) override
    {
        out = new core::DoubleAttribute(object, trackClass(object)->getVolumeAttributeDefinition());
    }
    double getRaw(ModelObject* object) const override { return track(object)->mVolume; }
    void setRaw(ModelObject* object, double value) override { track(object)->mVolume = value; }
};

class TrackClass::ColourAttributeDefinition final : public TrackMember<core::EnumAttributeDefinition> {
public:
    ColourAttributeDefinition() : TrackMember("colour", 26, false) {}
    void createMember(SmartPtr<Member>& out, ModelObject* object) override
    {
        out = new core::EnumAttribute(object, trackClass(object)->getColourAttributeDefinition());
    }
    core::EnumDefinition* getEnumDefinition() const override { return module()->getColourEnum(); }
    // The default is looked up on each call and not stored in the constructor. The enum has to
    // return its own value definition, so green is found by its id instead of being returned as a
    // Colour.
    core::EnumValueDefinition* getDefaultValue() const override
    {
        return module()->getColourEnum()->findValueDefinitionById(Colour::green()->getValueId());
    }
    SmartPtr<Object> getValueAsObject(ModelObject* object) const override
    {
        return SmartPtr<Object>(track(object)->mColour);
    }
    // The cast is unchecked: the value must come from the colour enum, since a value of another
    // enum would be stored as if it were a Colour.
    void setRaw(ModelObject* object, core::EnumValue* value) override
    {
        track(object)->mColour = static_cast<Colour*>(value);
    }
    void applyChange(ModelObject* object, core::EnumValue* value) override
    {
        track(object)->setColour(static_cast<Colour*>(value));
    }
};

class TrackClass::ShadeAttributeDefinition final : public TrackMember<core::EnumAttributeDefinition> {
public:
    // Uses the same enum as colour but is optional and overrides neither getDefaultValue() nor
    // applyChange(). Together the two attributes cover an enum with a default and one without.
    ShadeAttributeDefinition() : TrackMember("shade", 27, true) {}
    void createMember(SmartPtr<Member>& out, ModelObject* object) override
    {
        out = new core::EnumAttribute(object, trackClass(object)->getShadeAttributeDefinition());
    }
    core::EnumDefinition* getEnumDefinition() const override { return module()->getColourEnum(); }
    SmartPtr<Object> getValueAsObject(ModelObject* object) const override
    {
        return SmartPtr<Object>(track(object)->mShade);
    }
    void setRaw(ModelObject* object, core::EnumValue* value) override
    {
        track(object)->mShade = static_cast<Colour*>(value);
    }
};

class TrackClass::CommentAttributeDefinition final : public TrackMember<core::StringAttributeDefinition> {
public:
    // Optional, and without a default or length limits, in contrast to the element's name.
    CommentAttributeDefinition() : TrackMember("comment", 28, true) {}
    void createMember(SmartPtr<Member>& out, ModelObject* object) override
    {
        out = new core::StringAttribute(object, trackClass(object)->getCommentAttributeDefinition());
    }
    String getRaw(ModelObject* object) const override { return track(object)->mComment; }
    void setRaw(ModelObject* object, const String& value) override { track(object)->mComment = value; }
};

class TrackClass::DevicesRelationshipDefinition final : public TrackMember<core::OneToManyRelationshipDefinition> {
public:
    // Owned by the track. Insertion, single removal and clearing all go through the track's own
    // methods, as with the document's tracks.
    DevicesRelationshipDefinition() : TrackMember("devices", 29, false, ReferenceKind::strong(), "device") {}
    ClassDefinition* getTargetClass() const override { return module()->getDeviceClass(); }
    OneToManyRelationship* getHolder(ModelObject* object) const override { return &track(object)->mDevices; }
    void insertItem(ModelObject* object, ModelObject* item, uint64_t index) override
    {
        checkTarget(item);
        track(object)->insertDevice(static_cast<Device*>(item), index);
    }
    void removeItem(ModelObject* object, ModelObject*, uint64_t index, bool deleteItem) override
    {
        track(object)->removeDevice(index, deleteItem);
    }
    void removeAllItems(ModelObject* object, bool) override { track(object)->removeAllDevices(); }
};

class TrackClass::ClipsRelationshipDefinition final : public TrackMember<core::OneToManyRelationshipDefinition> {
public:
    // Also owned, but only the holder is supplied, so the base class's insertion and removal stay
    // in force and TrackBase::insertClip() is used by direct callers only.
    ClipsRelationshipDefinition() : TrackMember("clips", 30, false, ReferenceKind::strong(), "clip") {}
    ClassDefinition* getTargetClass() const override { return module()->getClipClass(); }
    OneToManyRelationship* getHolder(ModelObject* object) const override { return &track(object)->mClips; }
};

class TrackClass::SoloOperationDefinition final : public core::OperationDefinition {
public:
    class ExclusiveParameterDefinition final : public core::ParameterDefinition {
    public:
        ExclusiveParameterDefinition() : ParameterDefinition("exclusive") {}
        SmartPtr<core::Type> getType() const override { return SmartPtr<core::Type>(core::BoolType::instance()); }
    };

    // The one operation in the schema, with one bool parameter. The parameter is added in the
    // constructor, so the definition is complete before addMember() sees it.
    SoloOperationDefinition() : OperationDefinition("solo", 31) { addParameter(new ExclusiveParameterDefinition()); }
    ClassDefinition* getOwnerClass() const override { return module()->getTrackClass(); }
    bool operationFlag() const override { return false; }
    core::Type* getReturnType() const override { return core::VoidType::instance(); }
    // Turns the generic argument list into a call of solo(). The result is cleared first because
    // the return type is void and the caller may pass in a pointer that still holds an earlier
    // result.
    void invoke(SmartPtr<Object>& result, ModelObject* object, const std::vector<SmartPtr<Object>>& arguments) override
    {
        result = nullptr;
        // A missing, null or non-bool argument counts as false, because dynamic_cast gives null
        // for the last two. An empty list thus calls solo(false), a list holding a true BoolObject
        // calls solo(true), and further arguments are ignored.
        const auto* exclusive =
            arguments.empty() ? nullptr : dynamic_cast<const base::core::BoolObject*>(arguments[0].get());
        track(object)->solo(exclusive && exclusive->getValue());
    }
};

TrackClass::TrackClass() : TrackClass("track", 18) {}
// Hands the track's key and id to ElementClass, which would otherwise register itself as "element"
// with id 19.
TrackClass::TrackClass(const String& key, int32_t classId) : ElementClass(key, classId) {}

ModelObject* TrackClass::createInstance() { return new Track(); }

// The only superclass that lies in this module. It is reached through getModule() because this
// runs while instance() is still building the module and must not be entered again.
void TrackClass::initializeSuperclass()
{
    setSuperclass(static_cast<OstrelTestModule*>(getModule())->getElementClass());
}

void TrackClass::initializeMembers()
{
    // Adds the inherited name attribute to this class object before the track's own members.
    // Without this call mName would stay unset, and creating the name member of a track would find
    // no definition.
    ElementClass::initializeMembers();
    mMuted = buildMutedAttributeDefinition();
    addMember(mMuted.get());
    mChannel = buildChannelAttributeDefinition();
    addMember(mChannel.get());
    mPosition = buildPositionAttributeDefinition();
    addMember(mPosition.get());
    mGain = buildGainAttributeDefinition();
    addMember(mGain.get());
    mVolume = buildVolumeAttributeDefinition();
    addMember(mVolume.get());
    mColour = buildColourAttributeDefinition();
    addMember(mColour.get());
    mShade = buildShadeAttributeDefinition();
    addMember(mShade.get());
    mComment = buildCommentAttributeDefinition();
    addMember(mComment.get());
    mDevices = buildDevicesRelationshipDefinition();
    addMember(mDevices.get());
    mClips = buildClipsRelationshipDefinition();
    addMember(mClips.get());
    mSolo = buildSoloOperationDefinition();
    addMember(mSolo.get());
}

TrackClass::MutedAttributeDefinition* TrackClass::buildMutedAttributeDefinition()
{
    return new MutedAttributeDefinition();
}
TrackClass::ChannelAttributeDefinition* TrackClass::buildChannelAttributeDefinition()
{
    return new ChannelAttributeDefinition();
}
TrackClass::PositionAttributeDefinition* TrackClass::buildPositionAttributeDefinition()
{
    return new PositionAttributeDefinition();
}
TrackClass::GainAttributeDefinition* TrackClass::buildGainAttributeDefinition() { return new GainAttributeDefinition(); }
TrackClass::VolumeAttributeDefinition* TrackClass::buildVolumeAttributeDefinition()
{
    return new VolumeAttributeDefinition();
}
TrackClass::ColourAttributeDefinition* TrackClass::buildColourAttributeDefinition()
{
    return new ColourAttributeDefinition();
}
TrackClass::ShadeAttributeDefinition* TrackClass::buildShadeAttributeDefinition()
{
    return new ShadeAttributeDefinition();
}
TrackClass::CommentAttributeDefinition* TrackClass::buildCommentAttributeDefinition()
{
    return new CommentAttributeDefinition();
}
TrackClass::DevicesRelationshipDefinition* TrackClass::buildDevicesRelationshipDefinition()
{
    return new DevicesRelationshipDefinition();
}
TrackClass::ClipsRelationshipDefinition* TrackClass::buildClipsRelationshipDefinition()
{
    return new ClipsRelationshipDefinition();
}
TrackClass::SoloOperationDefinition* TrackClass::buildSoloOperationDefinition() { return new SoloOperationDefinition(); }

TrackClass* TrackBase::getClassDefinition() const { return module()->getTrackClass(); }

// Starts with the element part, then binds the two lists that tracks add. Calling ModelObject's
// version directly would skip anything bound at the element level.
void TrackBase::bindRelationships()
{
    Element::bindRelationships();
    TrackClass* cls = getClassDefinition();
    mDevices.bind(this, cls->getDevicesRelationshipDefinition());
    mClips.bind(this, cls->getClipsRelationshipDefinition());
}

Device* TrackBase::getDevice(uint64_t index) const { return static_cast<Device*>(mDevices.getItem(index)); }
void TrackBase::insertDevice(Device* device, uint64_t index) { mDevices.insertItem(device, index); }
void TrackBase::removeDevice(uint64_t index, bool deleted) { mDevices.removeItemAt(index, deleted); }
void TrackBase::removeAllDevices() { mDevices.removeAllItems(); }
void TrackBase::insertClip(Clip* clip, uint64_t index) { mClips.insertItem(clip, index); }

// ---- device -------------------------------------------------------------------

class DeviceClass::LevelAttributeDefinition final : public core::DoubleAttributeDefinition {
public:
    LevelAttributeDefinition() : DoubleAttributeDefinition("level", 60, false)
    {
        mDefaultValue = new base::core::Double(0.0);
    }
    bool isGeneric() const override { return false; }
    ClassDefinition* getOwnerClass() const override { return module()->getDeviceClass(); }
    void createMember(SmartPtr<Member>& out, ModelObject* object) override
    {
        out = new core::DoubleAttribute(
            object, static_cast<DeviceClass*>(object->getClassDefinition())->getLevelAttributeDefinition());
    }
    double getRaw(ModelObject* object) const override { return static_cast<DeviceBase*>(object)->mLevel; }
    void setRaw(ModelObject* object, double value) override { static_cast<DeviceBase*>(object)->mLevel = value; }
};

class DeviceClass::OwnerTrackRelationshipDefinition final : public core::OneToOneRelationshipDefinition {
public:
    // A shared link from a device to a track, set by setOwnerTrack(). Adding a device to a track's
    // list does not fill it in here; TrackBase::insertDevice() only changes the list.
    OwnerTrackRelationshipDefinition()
        : OneToOneRelationshipDefinition("owner_track", 61, false, ReferenceKind::shared(), true)
    {
    }
    bool isGeneric() const override { return false; }
    bool isSettable() const override { return false; }
    ClassDefinition* getOwnerClass() const override { return module()->getDeviceClass(); }
    ClassDefinition* getTargetClass() const override { return module()->getTrackClass(); }
    OneToOneRelationship* getHolder(ModelObject* object) const override
    {
        return &static_cast<DeviceBase*>(object)->mOwnerTrack;
    }
};

class DeviceClass::NestedRelationshipDefinition final : public core::OneToManyRelationshipDefinition {
public:
    // Leads from the device class back to itself, so devices can form a tree of any depth. The
    // strong kind makes each device the owner of those nested in it, and code that walks the tree
    // has to recurse.
    NestedRelationshipDefinition()
        : OneToManyRelationshipDefinition("nested", 62, false, ReferenceKind::strong(), "nested")
    {
    }
    bool isGeneric() const override { return false; }
    ClassDefinition* getOwnerClass() const override { return module()->getDeviceClass(); }
    ClassDefinition* getTargetClass() const override { return module()->getDeviceClass(); }
    OneToManyRelationship* getHolder(ModelObject* object) const override
    {
        return &static_cast<DeviceBase*>(object)->mNested;
    }
};

DeviceClass::DeviceClass() : DeviceClass("device", 20) {}
DeviceClass::DeviceClass(const String& key, int32_t classId) : ObjectClassDefinition(key, classId) {}

ModelObject* DeviceClass::createInstance() { return new Device(); }

void DeviceClass::initializeSuperclass() { setSuperclass(getModel()->getCoreModule()->getObjectClass()); }

void DeviceClass::initializeMembers()
{
    ObjectClassDefinition::initializeMembers();
    mLevel = buildLevelAttributeDefinition();
    addMember(mLevel.get());
    mOwnerTrack = buildOwnerTrackRelationshipDefinition();
    addMember(mOwnerTrack.get());
    mNested = buildNestedRelationshipDefinition();
    addMember(mNested.get());
}

DeviceClass::LevelAttributeDefinition* DeviceClass::buildLevelAttributeDefinition()
{
    return new LevelAttributeDefinition();
}

DeviceClass::OwnerTrackRelationshipDefinition* DeviceClass::buildOwnerTrackRelationshipDefinition()
{
    return new OwnerTrackRelationshipDefinition();
}

DeviceClass::NestedRelationshipDefinition* DeviceClass::buildNestedRelationshipDefinition()
{
    return new NestedRelationshipDefinition();
}

DeviceClass* DeviceBase::getClassDefinition() const { return module()->getDeviceClass(); }

// Both holders must be bound even for a device without a track or nested devices; bound and empty
// are separate states.
void DeviceBase::bindRelationships()
{
    ModelObject::bindRelationships();
    mOwnerTrack.bind(this, getClassDefinition()->getOwnerTrackRelationshipDefinition());
    mNested.bind(this, getClassDefinition()->getNestedRelationshipDefinition());
}

Track* DeviceBase::getOwnerTrack() const { return static_cast<Track*>(mOwnerTrack.getTarget()); }
void DeviceBase::setOwnerTrack(Track* track) { mOwnerTrack.replaceTarget(track); }
void DeviceBase::insertNested(Device* device, uint64_t index) { mNested.insertItem(device, index); }

// ---- clip ---------------------------------------------------------------------

class ClipClass::SampleIdAttributeDefinition final : public core::UUIDAttributeDefinition {
public:
    SampleIdAttributeDefinition() : UUIDAttributeDefinition("sample_id", 50, false) {}
    bool isGeneric() const override { return false; }
    ClassDefinition* getOwnerClass() const override { return module()->getClipClass(); }
    // Passes this definition itself, where the attributes of tracks and devices ask the object's
    // class. For clips the two agree as long as no derived class object builds its own set.
    void createMember(SmartPtr<Member>& out, ModelObject* object) override { out = new core::UUIDAttribute(object, this); }
    void getRaw(UUID& out, ModelObject* object) const override { out = static_cast<ClipBase*>(object)->mSampleId; }
    void setRaw(ModelObject* object, const UUID& value) override { static_cast<ClipBase*>(object)->mSampleId = value; }
};

// The eight array attributes differ only in their field.
template <typename T, int32_t Id>
class ClipClass::ArrayAttributeDefinition final : public core::ArrayAttributeDefinition<T> {
public:
    using Field = std::vector<T> ClipBase::*;
    // One template serves all the arrays: the member id is a template argument and the field a
    // pointer to member. For "steps" T is int32_t, Id is 53 and the field is &ClipBase::mSteps.
    // Giving a field with another element type does not compile, as Field is fixed by T.
    ArrayAttributeDefinition(const char* name, Field field)
        : core::ArrayAttributeDefinition<T>(name, Id, false), mField(field)
    {
    }
    bool isGeneric() const override { return false; }
    ClassDefinition* getOwnerClass() const override { return module()->getClipClass(); }
    void createMember(SmartPtr<Member>& out, ModelObject* object) override
    {
        out = new core::KindAttribute<core::ArrayAttributeDefinition<T>>(object, this);
    }
    // Returns the clip's own vector by reference, so callers edit it in place and no setRaw() is
    // needed. For "steps" the expression is clip->mSteps. The reference is valid only as long as
    // the clip lives.
    std::vector<T>& getRaw(ModelObject* object) const override { return static_cast<ClipBase*>(object)->*mField; }

private:
    Field mField;
};

ClipClass::ClipClass() : ClipClass("clip", 21) {}
ClipClass::ClipClass(const String& key, int32_t classId) : ObjectClassDefinition(key, classId) {}

ModelObject* ClipClass::createInstance() { return new Clip(); }

void ClipClass::initializeSuperclass() { setSuperclass(getModel()->getCoreModule()->getObjectClass()); }

core::UUIDAttributeDefinition* ClipClass::getSampleIdAttributeDefinition() const { return mSampleId.get(); }

void ClipClass::initializeMembers()
{
    ObjectClassDefinition::initializeMembers();
    mSampleId = new SampleIdAttributeDefinition();
    addMember(mSampleId.get());
    // Ids 51 to 58 follow the order of the list, which is also the order in which the members are
    // added. The smart pointers in mArrays keep the definitions referenced; the loop hands over
    // raw pointers.
    mArrays = {
        new ArrayAttributeDefinition<int8_t, 51>("data", &ClipBase::mData),
        new ArrayAttributeDefinition<int16_t, 52>("levels", &ClipBase::mLevels),
        new ArrayAttributeDefinition<int32_t, 53>("steps", &ClipBase::mSteps),
        new ArrayAttributeDefinition<int64_t, 54>("times", &ClipBase::mTimes),
        new ArrayAttributeDefinition<float, 55>("curve", &ClipBase::mCurve),
        new ArrayAttributeDefinition<double, 56>("weights", &ClipBase::mWeights),
        new ArrayAttributeDefinition<bool, 57>("flags", &ClipBase::mFlags),
        new ArrayAttributeDefinition<String, 58>("labels", &ClipBase::mLabels),
    };
    for (const SmartPtr<core::AttributeDefinition>& a : mArrays)
        addMember(a.get());
}

ClipClass* ClipBase::getClassDefinition() const { return module()->getClipClass(); }

// ---- bus ----------------------------------------------------------------------

class BusClass::InputsRelationshipDefinition final : public core::OneToManyRelationshipDefinition {
public:
    // Allows two or three inputs: one is too few and four are too many. The maximum comes with its
    // own flag, which has to be set together with the number. Nothing here adds inputs, so a bus
    // has to be filled before it can meet the minimum.
    InputsRelationshipDefinition() : OneToManyRelationshipDefinition("inputs", 70, false, ReferenceKind::shared(), "input")
    {
        mMinimumCount = 2;
        mMaximumCount = 3;
        mHasMaximumCount = true;
    }
    bool isGeneric() const override { return false; }
    ClassDefinition* getOwnerClass() const override { return module()->getBusClass(); }
    ClassDefinition* getTargetClass() const override { return module()->getTrackClass(); }
    OneToManyRelationship* getHolder(ModelObject* object) const override
    {
        return &static_cast<BusBase*>(object)->mInputs;
    }
};

class BusClass::OutputRelationshipDefinition final : public core::OneToOneRelationshipDefinition {
public:
    // Shared like the inputs, so a bus does not own the tracks it connects. It is reported as not
    // settable, and is the only single reference here that passes false as the last argument.
    OutputRelationshipDefinition() : OneToOneRelationshipDefinition("output", 71, false, ReferenceKind::shared(), false)
    {
    }
    bool isGeneric() const override { return false; }
    bool isSettable() const override { return false; }
    ClassDefinition* getOwnerClass() const override { return module()->getBusClass(); }
    ClassDefinition* getTargetClass() const override { return module()->getTrackClass(); }
    OneToOneRelationship* getHolder(ModelObject* object) const override
    {
        return &static_cast<BusBase*>(object)->mOutput;
    }
};

BusClass::BusClass() : BusClass("bus", 22) {}
BusClass::BusClass(const String& key, int32_t classId) : ObjectClassDefinition(key, classId) {}

ModelObject* BusClass::createInstance() { return new Bus(); }

void BusClass::initializeSuperclass() { setSuperclass(getModel()->getCoreModule()->getObjectClass()); }

// Creates its definitions directly, without the build methods that the project, document, element,
// track and device classes use.
void BusClass::initializeMembers()
{
    ObjectClassDefinition::initializeMembers();
    mInputs = new InputsRelationshipDefinition();
    addMember(mInputs.get());
    mOutput = new OutputRelationshipDefinition();
    addMember(mOutput.get());
}

BusClass* BusBase::getClassDefinition() const { return module()->getBusClass(); }

// Ties both holders to the definitions made in initializeMembers(); the count limits of the inputs
// reach the list by way of the definition it is bound to.
void BusBase::bindRelationships()
{
    ModelObject::bindRelationships();
    mInputs.bind(this, getClassDefinition()->getInputsRelationshipDefinition());
    mOutput.bind(this, getClassDefinition()->getOutputRelationshipDefinition());
}

// Null while no output is set, as with the other single references.
Track* BusBase::getOutput() const { return static_cast<Track*>(mOutput.getTarget()); }

} // namespace ostrel::test_schema
