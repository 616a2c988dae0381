/*
 * Turns model objects into JSON text or compact bytes and back, and builds a small sample
 * document. Input of either form ends in one private reader, which yields an object or raises. The
 * writers differ in format and in how many properties they put out, so the choice of writer
 * decides whether ids survive a round trip.
 */
#include "testing/peer/Documents.h"

#include "standin_document/Item.h"
#include "standin_document/ItemClass.h"
#include "standin_document/ItemKind.h"
#include "standin_document/Session.h"
#include "standin_document/StandinDocumentModule.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/WriteOptions.h"
#include "ostrel/core/io/compact/CompactBinarySerializationFormat.h"
#include "ostrel/core/registry/ObjectClassDefinition.h"
#include "ostrel/json_io/JSONSerializationFormat.h"

#include "base/core/object/Exception.h"
#include "base/core/system/UUID.h"

#include <fstream>
#include <sstream>

namespace standin {

using base::core::SmartPtr;
using ostrel::core::ModelObject;

ostrel::core::Model* documentModel() { return ostrel::core::modelOfModule<document::StandinDocumentModule>(); }

namespace {

// Reading starts from the core module's object class, not from a concrete one, so the caller need
// not know which class the data holds.
SmartPtr<ModelObject> read(const std::vector<uint8_t>& bytes, ostrel::io::SerializationFormat* format,
                           ostrel::core::Model* model)
{
    SmartPtr<ModelObject> object;
    model->getCoreModule()->getObjectClass()->readObjectFromBytes(object, bytes, format,
                                                                  ostrel::core::ReadOptions::ALL_PROPERTIES);
    // A read that ends without an object and without raising becomes an exception here, which lets
    // callers use the result without a null test.
    if (!object)
        throw base::core::IOException("no object in the data");
    return object;
}

} // namespace

SmartPtr<ModelObject> readJSON(const std::string& text, ostrel::core::Model* model)
{
    return read(std::vector<uint8_t>(text.begin(), text.end()),
                &ostrel::json_io::JSONSerializationFormat::getInstance(), model);
}

SmartPtr<ModelObject> readJSONFile(const std::string& path, ostrel::core::Model* model)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw base::core::IOException(base::core::String("Cannot open ") + path.c_str());
    std::ostringstream text;
    // For an empty file this inserts nothing and sets only the stream's fail bit; the empty text
    // then goes on to readJSON.
    text << in.rdbuf();
    return readJSON(text.str(), model);
}

SmartPtr<ModelObject> readBytes(const std::vector<uint8_t>& bytes, ostrel::core::Model* model)
{
    // This format is bound to a model, so one is made for each call, while the JSON format is a
    // shared instance. It must live until read returns.
    const SmartPtr<ostrel::core::CompactBinarySerializationFormat> format(
        new ostrel::core::CompactBinarySerializationFormat(model, ostrel::core::ReadOptions::ALL_PROPERTIES));
    return read(bytes, format.get(), model);
}

std::string toJSON(ModelObject* object)
{
    std::vector<uint8_t> bytes;
    object->writeToBytes(bytes, &ostrel::json_io::JSONSerializationFormat::getInstance(),
                         ostrel::core::WriteOptions::ALL_PROPERTIES);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<uint8_t> toBytes(ModelObject* object)
{
    std::vector<uint8_t> bytes;
    object->writeToBytes(bytes, ostrel::core::WriteOptions::ALL_PROPERTIES);
    return bytes;
}

std::string messageJSON(ModelObject* object)
{
    std::vector<uint8_t> bytes;
    object->writeToBytes(bytes, &ostrel::json_io::JSONSerializationFormat::getInstance(),
                         ostrel::core::WriteOptions::DEFAULT);
    return std::string(bytes.begin(), bytes.end());
}

SmartPtr<ModelObject> makeSampleSession()
{
    // Called for its effect: the model has to be built before make creates objects of its classes.
    documentModel();
    SmartPtr<document::Session> session = ostrel::core::make<document::Session>();
    session->setObjectId(1);
    session->setNameRaw("Sample");
    session->setTempoRaw(96.5);
    session->setSampleRateRaw(44100);
    session->setCreatedRaw(1700000000000);
    session->setGainRaw(0.75f);
    session->setSessionIdRaw(base::core::UUID::fromString("00112233-4455-4677-8899-aabbccddeeff"));
    session->setTagsRaw({"demo", "stand-in"});
    session->setPlayingRaw(false);
    session->setVersionRaw(1);
    const char* labels[] = {"Drums", "Bass"};
    // The first item gets id 2, start 0.0, kind audio and counts 0, 1; the second gets id 3, start
    // 4.0, kind midi and counts 1, 2. The ids continue from the session's 1, so none repeats.
    for (int32_t i = 0; i < 2; ++i) {
        SmartPtr<document::Item> item = ostrel::core::make<document::Item>();
        item->setObjectId(2 + i);
        item->setLabelRaw(labels[i]);
        item->setStartRaw(4.0 * i);
        item->setMutedRaw(false);
        item->setKindRaw(i == 0 ? document::ItemKind::audio() : document::ItemKind::midi());
        item->setCountsRaw({i, i + 1});
        session->insertItem(item.get(), static_cast<uint64_t>(i));
    }
    return SmartPtr<ModelObject>(session.get());
}

} // namespace standin
