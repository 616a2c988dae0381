// The test schema: a small model module written by hand in the shape that the
// model code generator emits (a module class, one ...Class definition class
// per model class with nested member definitions, one ...Base data class
// per model class, and the engine classes that derive from them), so that
// the runtime is tested the way generated code uses it.
//
// Module "ostrel_test":
//   enumeration colour (16): red 0, green 1, blue 2
//   project (16): document (12, strong one-to-one, nullable), name (16)
//   document (17, unique object): tracks (40, strong), selected_track (41,
//     weak one-to-one), marked_tracks (42, weak), template_track (43, shared
//     one-to-one), shared_tracks (44, shared), master (45, strong movable
//     one-to-one)
//   element (19, abstract): name (20, String 1..8 code points, default "new")
//   track (18) : element: muted (21, bool), channel (22, int32 1..24, default
//     1), position (23, int64, default 2^53 + 1), gain (24, float 0..1,
//     default 0.5), volume (25, double ..2, default 1), colour (26, default
//     green), shade (27, optional, no default), comment (28, optional String), devices
//     (29, strong), clips (30, strong), solo (31, operation)
//   device (20): level (60, double), owner_track (61, shared one-to-one,
//     nullable), nested (62, strong: devices inside a device)
//   clip (21): sample_id (50, UUID) and one attribute of each array kind
//     (51..58)
//   bus (22): inputs (70, shared, 2..3 items), output (71, shared one-to-one,
//     not nullable)
//
// The engine classes record their hooks in testLog().
#pragma once

#include "ostrel/core/AttributeDefinition.h"
#include "ostrel/core/EnumDefinition.h"
#include "ostrel/core/EnumValue.h"
#include "ostrel/core/Model.h"
#include "ostrel/core/ModelObject.h"
#include "ostrel/core/ObjectClassDefinition.h"
#include "ostrel/core/OperationDefinition.h"
#include "ostrel/core/Relationship.h"
#include "ostrel/core/RelationshipDefinition.h"

#include "base/core/UUID.h"

#include <string>
#include <vector>

namespace ostrel::test_schema {

using base::core::SmartPtr;
using base::core::String;

// The data classes further down refer to one another and to the engine classes in any order, but
// only as pointers, so these declarations are enough for them. Whatever needs the full class, such
// as a typed getter that converts a pointer, has its body outside the header.
class Bus;
class Clip;
class Device;
class Document;
class Element;
class Project;
class Track;

// OstrelTestModule holds pointers to the definition classes and returns them before they are
// defined, so their names have to be known here.
class BusClass;
class ClipClass;
class DeviceClass;
class DocumentClass;
class ElementClass;
class ProjectClass;
class TrackClass;

// ---- enumeration ------------------------------------------------------------

class Colour final : public core::EnumValue {
public:
    using EnumValue::EnumValue;
    // The name is the module name and the enumeration key joined by a dot.
    String getEnumQualifiedName() const override { return "ostrel_test.colour"; }
    // The class project has the number 16 as well, so this id singles out an enumeration only
    // among enumerations.
    int32_t getEnumId() const override { return 16; }

    // TrackBase stores these results as plain pointers and calls green() and red() while a track
    // is being constructed. The values must therefore be available before the first track is made
    // and stay alive as long as a track points to them.
    static Colour* red();
    static Colour* green();
    static Colour* blue();
};

class ColourEnum final : public core::EnumDefinition {
public:
    ColourEnum();
};

// ---- module -----------------------------------------------------------------

class OstrelTestModule final : public core::ModuleDefinition {
public:
    // The module, added to its own Model and initialised on first use.
    static OstrelTestModule* instance();
    static core::Model* model();

    OstrelTestModule();
    ~OstrelTestModule() override;
    // Imports the core module and runs the three passes over the classes.
    void initialize();

    // The getters return the exact definition class, so a caller reaches the typed member getters,
    // such as getTracksRelationshipDefinition(), without a cast.
    ProjectClass* getProjectClass() const { return mProjectClass; }
    DocumentClass* getDocumentClass() const { return mDocumentClass; }
    ElementClass* getElementClass() const { return mElementClass; }
    TrackClass* getTrackClass() const { return mTrackClass; }
    DeviceClass* getDeviceClass() const { return mDeviceClass; }
    ClipClass* getClipClass() const { return mClipClass; }
    BusClass* getBusClass() const { return mBusClass; }
    ColourEnum* getColourEnum() const { return mColourEnum; }

private:
    // These are plain pointers, unlike the SmartPtr members of the definition classes, so the
    // fields by themselves do not keep the definitions alive. They have no initial value here, and
    // a getter means something only after its field has been set.
    ProjectClass* mProjectClass;
    DocumentClass* mDocumentClass;
    ElementClass* mElementClass;
    TrackClass* mTrackClass;
    DeviceClass* mDeviceClass;
    ClipClass* mClipClass;
    BusClass* mBusClass;
    ColourEnum* mColourEnum;
};

// Each call goes through instance(), so the first one in a test program may also be the one that
// sets up the whole schema.
inline OstrelTestModule* module() { return OstrelTestModule::instance(); }

// ---- class definitions ------------------------------------------------------

class ProjectClass : public core::ObjectClassDefinition {
public:
    // The nested classes are only declared here. Code that includes this header can pass their
    // pointers around but cannot call their methods or convert them to a core definition type;
    // member() below gives access by name and core kind instead.
    class DocumentRelationshipDefinition;
    class NameAttributeDefinition;

    ProjectClass();
    bool isAbstract() const override { return false; }
    core::ModelObject* createInstance() override;
    void initializeSuperclass() override;
    void initializeMembers() override;
    // The build methods are virtual and return the nested type, so a derived definition class can
    // supply a subclass of one member definition and leave the others as they are.
    virtual DocumentRelationshipDefinition* buildDocumentRelationshipDefinition();
    virtual NameAttributeDefinition* buildNameAttributeDefinition();

    // The getters lend a plain pointer out of the SmartPtr. It stays valid while this definition
    // class holds the member, and the caller does not take over a reference.
    DocumentRelationshipDefinition* getDocumentRelationshipDefinition() const { return mDocument.get(); }
    NameAttributeDefinition* getNameAttributeDefinition() const { return mName.get(); }

protected:
    // Lets a derived definition class pass its own key and class id up the chain, where the public
    // constructor takes neither.
    ProjectClass(const String& key, int32_t classId);
    SmartPtr<DocumentRelationshipDefinition> mDocument;
    SmartPtr<NameAttributeDefinition> mName;
};

// The unique base class goes together with the UUID overrides in DocumentBase, which no other data
// class here has. All six relationships lead to tracks and differ in how they hold them, so one
// track can be owned through tracks and be selected and marked at the same time.
class DocumentClass : public core::UniqueObjectClassDefinition {
public:
    class TracksRelationshipDefinition;
    class SelectedTrackRelationshipDefinition;
    class MarkedTracksRelationshipDefinition;
    class TemplateTrackRelationshipDefinition;
    class SharedTracksRelationshipDefinition;
    class MasterRelationshipDefinition;

    DocumentClass();
    bool isAbstract() const override { return false; }
    core::ModelObject* createInstance() override;
    void initializeSuperclass() override;
    void initializeMembers() override;
    virtual TracksRelationshipDefinition* buildTracksRelationshipDefinition();
    virtual SelectedTrackRelationshipDefinition* buildSelectedTrackRelationshipDefinition();
    virtual MarkedTracksRelationshipDefinition* buildMarkedTracksRelationshipDefinition();
    virtual TemplateTrackRelationshipDefinition* buildTemplateTrackRelationshipDefinition();
    virtual SharedTracksRelationshipDefinition* buildSharedTracksRelationshipDefinition();
    virtual MasterRelationshipDefinition* buildMasterRelationshipDefinition();

    TracksRelationshipDefinition* getTracksRelationshipDefinition() const { return mTracks.get(); }
    SelectedTrackRelationshipDefinition* getSelectedTrackRelationshipDefinition() const { return mSelectedTrack.get(); }
    MarkedTracksRelationshipDefinition* getMarkedTracksRelationshipDefinition() const { return mMarkedTracks.get(); }
    TemplateTrackRelationshipDefinition* getTemplateTrackRelationshipDefinition() const { return mTemplateTrack.get(); }
    SharedTracksRelationshipDefinition* getSharedTracksRelationshipDefinition() const { return mSharedTracks.get(); }
    MasterRelationshipDefinition* getMasterRelationshipDefinition() const { return mMaster.get(); }

protected:
    DocumentClass(const String& key, int32_t classId);
    // A relationship of the document exists in three places that have to stay in step: the
    // definition held here, the holder field in DocumentBase, and the accessors around that field.
    SmartPtr<TracksRelationshipDefinition> mTracks;
    SmartPtr<SelectedTrackRelationshipDefinition> mSelectedTrack;
    SmartPtr<MarkedTracksRelationshipDefinition> mMarkedTracks;
    SmartPtr<TemplateTrackRelationshipDefinition> mTemplateTrack;
    SmartPtr<SharedTracksRelationshipDefinition> mSharedTracks;
    SmartPtr<MasterRelationshipDefinition> mMaster;
};

class ElementClass : public core::ObjectClassDefinition {
public:
    // A separate type from ProjectClass::NameAttributeDefinition in spite of the equal name. The
    // limit of 1 to 8 code points is stated for the name of an element, not for that of a project.
    class NameAttributeDefinition;

    ElementClass();
    // The one definition class that answers true, and so the one that does not override
    // createInstance(). Elements come into being as objects of a derived class such as track.
    bool isAbstract() const override { return true; }
    void initializeSuperclass() override;
    void initializeMembers() override;
    virtual NameAttributeDefinition* buildNameAttributeDefinition();

    NameAttributeDefinition* getNameAttributeDefinition() const { return mName.get(); }

protected:
    // Needed by TrackClass, which derives from this class and has to be able to register under its
    // own key and id instead of those of element.
    ElementClass(const String& key, int32_t classId);
    SmartPtr<NameAttributeDefinition> mName;
};

// The inheritance follows that of the data classes, where TrackBase derives from Element. The name
// definition, its getter and its build method come from ElementClass, so
// getNameAttributeDefinition() works on the track class too.
class TrackClass : public ElementClass {
public:
    class MutedAttributeDefinition;
    class ChannelAttributeDefinition;
    class PositionAttributeDefinition;
    class GainAttributeDefinition;
    class VolumeAttributeDefinition;
    class ColourAttributeDefinition;
    class ShadeAttributeDefinition;
    class CommentAttributeDefinition;
    class DevicesRelationshipDefinition;
    class ClipsRelationshipDefinition;
    // An operation has a definition like the other members but no field in TrackBase; its
    // counterpart there is the pure virtual method solo().
    class SoloOperationDefinition;

    TrackClass();
    bool isAbstract() const override { return false; }
    core::ModelObject* createInstance() override;
    void initializeSuperclass() override;
    void initializeMembers() override;
    virtual MutedAttributeDefinition* buildMutedAttributeDefinition();
    virtual ChannelAttributeDefinition* buildChannelAttributeDefinition();
    virtual PositionAttributeDefinition* buildPositionAttributeDefinition();
    virtual GainAttributeDefinition* buildGainAttributeDefinition();
    virtual VolumeAttributeDefinition* buildVolumeAttributeDefinition();
    virtual ColourAttributeDefinition* buildColourAttributeDefinition();
    virtual ShadeAttributeDefinition* buildShadeAttributeDefinition();
    virtual CommentAttributeDefinition* buildCommentAttributeDefinition();
    virtual DevicesRelationshipDefinition* buildDevicesRelationshipDefinition();
    virtual ClipsRelationshipDefinition* buildClipsRelationshipDefinition();
    virtual SoloOperationDefinition* buildSoloOperationDefinition();

    MutedAttributeDefinition* getMutedAttributeDefinition() const { return mMuted.get(); }
    ChannelAttributeDefinition* getChannelAttributeDefinition() const { return mChannel.get(); }
    PositionAttributeDefinition* getPositionAttributeDefinition() const { return mPosition.get(); }
    GainAttributeDefinition* getGainAttributeDefinition() const { return mGain.get(); }
    VolumeAttributeDefinition* getVolumeAttributeDefinition() const { return mVolume.get(); }
    ColourAttributeDefinition* getColourAttributeDefinition() const { return mColour.get(); }
    ShadeAttributeDefinition* getShadeAttributeDefinition() const { return mShade.get(); }
    CommentAttributeDefinition* getCommentAttributeDefinition() const { return mComment.get(); }
    DevicesRelationshipDefinition* getDevicesRelationshipDefinition() const { return mDevices.get(); }
    ClipsRelationshipDefinition* getClipsRelationshipDefinition() const { return mClips.get(); }
    SoloOperationDefinition* getSoloOperationDefinition() const { return mSolo.get(); }

protected:
    TrackClass(const String& key, int32_t classId);
    SmartPtr<MutedAttributeDefinition> mMuted;
    SmartPtr<ChannelAttributeDefinition> mChannel;
    SmartPtr<PositionAttributeDefinition> mPosition;
    SmartPtr<GainAttributeDefinition> mGain;
    SmartPtr<VolumeAttributeDefinition> mVolume;
    SmartPtr<ColourAttributeDefinition> mColour;
    SmartPtr<ShadeAttributeDefinition> mShade;
    SmartPtr<CommentAttributeDefinition> mComment;
    SmartPtr<DevicesRelationshipDefinition> mDevices;
    SmartPtr<ClipsRelationshipDefinition> mClips;
    SmartPtr<SoloOperationDefinition> mSolo;
};

class DeviceClass : public core::ObjectClassDefinition {
public:
    class LevelAttributeDefinition;
    class OwnerTrackRelationshipDefinition;
    // This relationship leads back to the class that defines it, so devices can form a tree of any
    // depth. Code that wants all devices of a track has to descend through nested and not stop at
    // the track's own list.
    class NestedRelationshipDefinition;

    DeviceClass();
    bool isAbstract() const override { return false; }
    core::ModelObject* createInstance() override;
    void initializeSuperclass() override;
    void initializeMembers() override;
    virtual LevelAttributeDefinition* buildLevelAttributeDefinition();
    virtual OwnerTrackRelationshipDefinition* buildOwnerTrackRelationshipDefinition();
    virtual NestedRelationshipDefinition* buildNestedRelationshipDefinition();

    LevelAttributeDefinition* getLevelAttributeDefinition() const { return mLevel.get(); }
    OwnerTrackRelationshipDefinition* getOwnerTrackRelationshipDefinition() const { return mOwnerTrack.get(); }
    NestedRelationshipDefinition* getNestedRelationshipDefinition() const { return mNested.get(); }

protected:
    DeviceClass(const String& key, int32_t classId);
    SmartPtr<LevelAttributeDefinition> mLevel;
    SmartPtr<OwnerTrackRelationshipDefinition> mOwnerTrack;
    SmartPtr<NestedRelationshipDefinition> mNested;
};

class ClipClass : public core::ObjectClassDefinition {
public:
    class SampleIdAttributeDefinition;
    // The id is a template parameter next to the element type, so two array members are distinct
    // types even if their elements have the same type.
    template <typename T, int32_t Id>
    class ArrayAttributeDefinition;

    ClipClass();
    bool isAbstract() const override { return false; }
    core::ModelObject* createInstance() override;
    void initializeSuperclass() override;
    // Unlike project, document or track, this class has no build methods. A derived definition
    // class that wants a different member definition has to override this method.
    void initializeMembers() override;

    // Returns the core type and not the nested SampleIdAttributeDefinition, which is only declared
    // here. Callers can therefore use the attribute through the core interface directly.
    core::UUIDAttributeDefinition* getSampleIdAttributeDefinition() const;
    // The array attributes in member order: data, levels, steps, times,
    // curve, weights, flags, labels.
    const std::vector<SmartPtr<core::AttributeDefinition>>& getArrayAttributeDefinitions() const
    {
        // The position is the only key in this list: index 0 is data, index 4 is curve and index 7
        // is labels. Inserting a member in the middle shifts the later ones and breaks callers
        // that use an index.
        return mArrays;
    }

protected:
    ClipClass(const String& key, int32_t classId);
    SmartPtr<core::UUIDAttributeDefinition> mSampleId;
    std::vector<SmartPtr<core::AttributeDefinition>> mArrays;
};

class BusClass : public core::ObjectClassDefinition {
public:
    class InputsRelationshipDefinition;
    class OutputRelationshipDefinition;

    BusClass();
    bool isAbstract() const override { return false; }
    core::ModelObject* createInstance() override;
    void initializeSuperclass() override;
    // As in ClipClass, there are no build methods to override for a single member.
    void initializeMembers() override;

    InputsRelationshipDefinition* getInputsRelationshipDefinition() const { return mInputs.get(); }
    OutputRelationshipDefinition* getOutputRelationshipDefinition() const { return mOutput.get(); }

protected:
    BusClass(const String& key, int32_t classId);
    SmartPtr<InputsRelationshipDefinition> mInputs;
    SmartPtr<OutputRelationshipDefinition> mOutput;
};

// ---- data classes -----------------------------------------------------------

class ProjectBase : public core::ModelObject {
public:
    // Narrows the return type of the inherited method. C++ accepts that only when ProjectClass is
    // already a complete type, which is why the definition classes must stay above the data
    // classes.
    ProjectClass* getClassDefinition() const override;
    // Construction does not run this override, since a virtual call from a base constructor never
    // reaches a derived class. An object made with plain new has to be bound before its
    // relationships are used; newProject() and its siblings return objects that are bound already.
    void bindRelationships() override;

    // The holder's type says nothing about its target, so this pair of methods adds the type
    // Document. The bodies are outside the header because Document is incomplete at this point.
    Document* getDocument() const;
    virtual void setDocument(Document* document);
    const String& getName() const { return mName; }
    virtual void setName(const String& name) { mName = name; }

protected:
    // Friendship covers the classes nested in ProjectClass as well, so the member definitions can
    // reach the fields directly, without passing through the virtual setters.
    friend class ProjectClass;
    core::OneToOneRelationship mDocumentHolder;
    String mName;
};

class DocumentBase : public core::ModelObject {
public:
    DocumentClass* getClassDefinition() const override;
    void bindRelationships() override;
    // The UUID is copied out and in, so a caller never holds a reference to the document's own
    // value.
    void getUUID(base::core::UUID& out) const override { out = mUUID; }
    void setUUID(const base::core::UUID& uuid) override { mUUID = uuid; }

    // Hands out the relationship itself, open to changes. What a caller does through this
    // reference does not pass through insertTrack() or removeTrack(), so an override of those
    // methods does not see it.
    core::OneToManyRelationship& tracks() { return mTracks; }
    uint64_t getTrackCount() const { return mTracks.getCount(); }
    Track* getTrack(uint64_t index) const;
    virtual void insertTrack(Track* track, uint64_t index);
    // Taking out a strong child needs the deleted flag, which the hooks onDetached() and
    // onChildRemoved() also carry. removeMarkedTrack() has no such flag, because a marked track is
    // only referred to and keeps its place with its owner.
    virtual void removeTrack(uint64_t index, bool deleted);
    virtual void removeAllTracks();

    Track* getSelectedTrack() const;
    virtual void setSelectedTrack(Track* track);
    core::OneToManyRelationship& markedTracks() { return mMarkedTracks; }
    virtual void insertMarkedTrack(Track* track, uint64_t index);
    virtual void removeMarkedTrack(uint64_t index);
    Track* getTemplateTrack() const;
    virtual void setTemplateTrack(Track* track);
    // For shared tracks there is only an insert method beside this one; other changes to the list
    // go through the returned relationship.
    core::OneToManyRelationship& sharedTracks() { return mSharedTracks; }
    virtual void insertSharedTrack(Track* track, uint64_t index);
    Track* getMaster() const;
    virtual void setMaster(Track* track);

protected:
    friend class DocumentClass;
    base::core::UUID mUUID;
    core::OneToManyRelationship mTracks;
    core::OneToOneRelationship mSelectedTrack;
    core::OneToManyRelationship mMarkedTracks;
    core::OneToOneRelationship mTemplateTrack;
    core::OneToManyRelationship mSharedTracks;
    core::OneToOneRelationship mMaster;
};

class ElementBase : public core::ModelObject {
public:
    ElementClass* getClassDefinition() const override;

    // Element has no relationships, so this class adds no bindRelationships(); TrackBase, which
    // does have some, overrides it.
    const String& getName() const { return mName; }
    // Stores the text as given. The length limit of the attribute is not applied here, so a name
    // of nine characters is kept by this setter.
    virtual void setName(const String& name) { mName = name; }

protected:
    friend class ElementClass;
    // Repeats the default stated for the attribute, and the two have to agree. Its three code
    // points lie within the allowed 1 to 8.
    String mName{"new"};
};

// The engine class of element (generated empty).
class Element : public ElementBase {};

// Derives from the engine class Element and not from ElementBase, so behaviour added to Element by
// hand reaches tracks too. The full chain is Track, Recording<TrackBase>, TrackBase, Element,
// ElementBase, ModelObject.
class TrackBase : public Element {
public:
    TrackClass* getClassDefinition() const override;
    void bindRelationships() override;

    bool isMuted() const { return mMuted; }
    virtual void setMuted(bool muted) { mMuted = muted; }
    int32_t getChannel() const { return mChannel; }
    // Like the other attribute setters of this class, this one only assigns. A channel of 25 would
    // be stored although the attribute's range ends at 24.
    virtual void setChannel(int32_t channel) { mChannel = channel; }
    int64_t getPosition() const { return mPosition; }
    virtual void setPosition(int64_t position) { mPosition = position; }
    float getGain() const { return mGain; }
    virtual void setGain(float gain) { mGain = gain; }
    double getVolume() const { return mVolume; }
    virtual void setVolume(double volume) { mVolume = volume; }
    Colour* getColour() const { return mColour; }
    virtual void setColour(Colour* colour) { mColour = colour; }
    // Shade and comment have getters but no public setters. Their fields are written by derived
    // classes or by TrackClass and its nested definitions, which are friends.
    Colour* getShade() const { return mShade; }
    const String& getComment() const { return mComment; }

    core::OneToManyRelationship& devices() { return mDevices; }
    uint64_t getDeviceCount() const { return mDevices.getCount(); }
    Device* getDevice(uint64_t index) const;
    virtual void insertDevice(Device* device, uint64_t index);
    virtual void removeDevice(uint64_t index, bool deleted);
    virtual void removeAllDevices();
    core::OneToManyRelationship& clips() { return mClips; }
    virtual void insertClip(Clip* clip, uint64_t index);

    // The operation "solo"; the engine class implements it.
    virtual void solo(bool exclusive) = 0;

protected:
    friend class TrackClass;
    bool mMuted = false;
    int32_t mChannel = 1;
    // This is 2^53 + 1, the smallest positive integer that a double cannot represent. A code path
    // that sends the value through a double turns it into 9007199254740992, so a comparison with
    // the default exposes the loss.
    int64_t mPosition = 9007199254740993;
    // One half is exact in binary, so the float converts to double and back unchanged and can be
    // compared with ==.
    float mGain = 0.5f;
    double mVolume = 1.0;
    // The initial value is fetched for each new track, so constructing a track depends on the
    // colour values being there.
    Colour* mColour = Colour::green();
    // The attribute has no default, yet the field is not left null: getShade() on a fresh track
    // gives red, the value numbered 0.
    Colour* mShade = Colour::red();
    String mComment;
    core::OneToManyRelationship mDevices;
    core::OneToManyRelationship mClips;
};

class DeviceBase : public core::ModelObject {
public:
    DeviceClass* getClassDefinition() const override;
    void bindRelationships() override;

    double getLevel() const { return mLevel; }
    virtual void setLevel(double level) { mLevel = level; }
    Track* getOwnerTrack() const;
    // The track is named explicitly and may be the very one that holds the device through devices.
    // References can then run in a circle, which code that follows both relationships has to allow
    // for.
    virtual void setOwnerTrack(Track* track);
    core::OneToManyRelationship& nested() { return mNested; }
    virtual void insertNested(Device* device, uint64_t index);

protected:
    friend class DeviceClass;
    double mLevel = 0.0;
    core::OneToOneRelationship mOwnerTrack;
    core::OneToManyRelationship mNested;
};

class ClipBase : public core::ModelObject {
public:
    // A clip has attributes only, so there is nothing to bind and bindRelationships() is not
    // overridden.
    ClipClass* getClassDefinition() const override;

    const base::core::UUID& getSampleId() const { return mSampleId; }
    // The arrays are public fields without setters. Tests fill them in place, and no virtual
    // method is called when they change.
    std::vector<int8_t> mData;
    std::vector<int16_t> mLevels;
    std::vector<int32_t> mSteps;
    std::vector<int64_t> mTimes;
    std::vector<float> mCurve;
    std::vector<double> mWeights;
    // The standard library packs this vector into bits. It has no bool pointer to its data, and
    // its elements are read and written through proxy objects, so array code shared with the other
    // element types needs separate handling for it.
    std::vector<bool> mFlags;
    std::vector<String> mLabels;

protected:
    friend class ClipClass;
    base::core::UUID mSampleId;
};

class BusBase : public core::ModelObject {
public:
    BusClass* getClassDefinition() const override;
    void bindRelationships() override;

    // A bus has no insert method for inputs and no setter for the output. Inputs are added through
    // this reference, and the output field is open to derived classes and to the friend BusClass.
    core::OneToManyRelationship& inputs() { return mInputs; }
    Track* getOutput() const;

protected:
    friend class BusClass;
    core::OneToManyRelationship mInputs;
    core::OneToOneRelationship mOutput;
};

// ---- engine classes -----------------------------------------------------------

std::vector<std::string>& testLog();
// The class key and the object id, for example "track7".
std::string describe(const core::ModelObject* object);

// The hooks of the hand-written engine classes: each records what it hears.
template <typename Base>
class Recording : public Base {
public:
    // Either flag is enough, so a single object cannot opt out while the class-wide one is set.
    // The static flag exists once per base class: setting it for Recording<TrackBase> leaves
    // devices alone. It also keeps its value between tests, so a test that sets it has to reset
    // it.
    bool wantsDescendantNotifications() const override { return mWantsDescendants || sWantsDescendants; }
    // There is no class-wide flag here, so an object created by a read answers false until a test
    // sets its own flag.
    bool wantsChildRemovedNotifications() const override { return mWantsChildRemoved; }
    void onAttached(core::ModelObject* ancestor) override
    {
        // The hooks append to one shared log, so entries of different objects stand in the order
        // of the calls. The receiver comes first: track 7 put under document 1 gives "track7
        // attached to document1". Tests that compare entries depend on the exact wording.
        testLog().push_back(describe(this) + " attached to " + describe(ancestor));
    }
    void onDetached(core::ModelObject* ancestor, bool deleted) override
    {
        // A suffix marks deletion, as in "track7 detached from document1 deleted"; without it the
        // entry ends after the ancestor.
        testLog().push_back(describe(this) + " detached from " + describe(ancestor) + (deleted ? " deleted" : ""));
    }
    void onChildRemoved(core::ModelObject* child, bool deleted) override
    {
        // The parent is the receiver here, so the order is the reverse of that in onDetached():
        // "document1 lost track7".
        testLog().push_back(describe(this) + " lost " + describe(child) + (deleted ? " deleted" : ""));
    }
    void onCloned(core::ModelObject* source) override
    {
        // The hook runs on the copy, so the new object is named first and the original second.
        testLog().push_back(describe(this) + " cloned from " + describe(source));
    }
    void onReadComplete(core::ReadOptions*) override { testLog().push_back(describe(this) + " read"); }
    // The event pointer is not recorded. Two different events with the same flag leave identical
    // entries for an object.
    void onTreeEvent(const void*, bool flag) override
    {
        testLog().push_back(describe(this) + (flag ? " tree event on" : " tree event off"));
    }
    void onObjectManagerCleared() override { testLog().push_back(describe(this) + " manager cleared"); }

    // Both flags start out false and are read at the moment of the query, so a test sets them on
    // the object before it makes the change it wants to observe.
    bool mWantsDescendants = false;
    bool mWantsChildRemoved = false;
    // For every object of the class, also those that a read creates.
    static inline bool sWantsDescendants = false;
};

// Each engine class takes its hooks from its own instantiation of Recording, placed between it and
// the data class. The classes are final, so nothing can override the hooks further down.
class Project final : public Recording<ProjectBase> {};
class Document final : public Recording<DocumentBase> {};
class Device final : public Recording<DeviceBase> {};
class Clip final : public Recording<ClipBase> {};
class Bus final : public Recording<BusBase> {};

// Needs a body, unlike its siblings: solo() is pure virtual in TrackBase, and without an
// implementation no track could be created.
class Track final : public Recording<TrackBase> {
public:
    // For track 7 the entry is "track7 solo exclusive" when the argument is true and "track7 solo"
    // when it is false.
    void solo(bool exclusive) override { testLog().push_back(describe(this) + (exclusive ? " solo exclusive" : " solo")); }
};

// A member definition of a class by name, as the kind asked for (the nested
// definition classes live in TestSchema.cpp).
template <typename T = core::PropertyDefinition>
T* member(core::ClassDefinition* cls, const char* name)
{
    // A member of another kind gives null and not an error, so the result has to be checked before
    // use. T must be a complete type for the cast, which rules out the nested classes that are
    // only declared in this header.
    return dynamic_cast<T*>(cls->findMember(name));
}

// New objects with bound relationships and the given object id, as a read
// or a clone creates them.
SmartPtr<Project> newProject(int32_t id = 0);
// Objects of one class made with the default id all carry 0 and look the same in the log. Give
// them different ids when a test has to tell them apart.
SmartPtr<Document> newDocument(int32_t id = 0);
SmartPtr<Track> newTrack(int32_t id = 0);
SmartPtr<Device> newDevice(int32_t id = 0);
SmartPtr<Clip> newClip(int32_t id = 0);
SmartPtr<Bus> newBus(int32_t id = 0);

// Counts the recorded path of the schema's setters (the client link's part
// in generated code).
std::vector<std::string>& recordedChanges();

} // namespace ostrel::test_schema
