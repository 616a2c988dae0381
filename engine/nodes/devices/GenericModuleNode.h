// The nodes that mirror the nesting of a device's components: generic
// modules (group modules, the contents of modules and modulators), the
// auxiliary devices that own such contents, and the grids that play them.
//
// They hold the component nodes in the shape of the model; what runs each
// block is the root generic module's execution list (RootGenericModuleNode).
// Child edits arrive on the audio thread through the node manager; the
// initial children are added on the model thread while the node is built.
#pragma once

#include "engine/graph/ComponentNodeWithChildren.h"
#include "engine/graph/NodeChildContainer.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace zrv::core {

class GenericModule;

// Containers 0 child_components, 1 proxy_in_ports, 2 proxy_out_ports, each
// owning its children; one voice at construction.
class alignas(64) GenericModuleNode : public ComponentNodeWithChildren {
public:
    static constexpr uint32_t kChildComponents = 0;
    static constexpr uint32_t kProxyInPorts = 1;
    static constexpr uint32_t kProxyOutPorts = 2;

    explicit GenericModuleNode(engine::NodeOwner* module) noexcept : ComponentNodeWithChildren(module) {}

    // The component steps, then containers 0-2 from the three lists.
    // Model thread.
    void initialize() override;
    // The base behaviour, then every child's in containers 0-2. Model thread.
    void attachSettingsNode() override;
    NodeChildContainerBase* getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING override;

    // Container 0-2, null for another index.
    NodeChildContainerBase* moduleContainer(uint32_t index) noexcept VANTOR_NONBLOCKING;

protected:
    // The model object as a generic module; null without one.
    GenericModule* module() const noexcept;

private:
    OwnedNodeChildContainerBase mContainers[3];
};

// group_module.
class alignas(64) GroupModuleNode final : public GenericModuleNode {
public:
    using GenericModuleNode::GenericModuleNode;
};

// module_contents and modulator_contents.
class alignas(64) AuxiliaryDeviceContentsNode final : public GenericModuleNode {
public:
    using GenericModuleNode::GenericModuleNode;
};

// module and modulator: owns the node of the device's contents (made when
// this node is, by the contents' own recipe, and deleted with it).
class alignas(64) AuxiliaryDeviceNode final : public ComponentNodeWithChildren {
public:
    // contents: the device's contents, or null without any. Model thread.
    AuxiliaryDeviceNode(engine::NodeOwner* device, engine::NodeOwner* contents);
    ~AuxiliaryDeviceNode() override;

    // The contents node's. Model thread.
    void attachSettingsNode() override;

    engine::EngineNode* getContentsNode() const noexcept VANTOR_NONBLOCKING { return mContentsNode; }

private:
    engine::EngineNode* mContentsNode;
};

// module_grid and modulator_grid: container 0 holds the devices the grid
// plays (playback_auxiliary_devices, in that order), owned.
class alignas(64) AuxiliaryDeviceGridNode final : public ComponentNodeWithChildren {
public:
    explicit AuxiliaryDeviceGridNode(engine::NodeOwner* grid) noexcept : ComponentNodeWithChildren(grid) {}

    // The component steps, then container 0 from the playback list. Model
    // thread.
    void initialize() override;
    // The base behaviour, then every child's. Model thread.
    void attachSettingsNode() override;
    NodeChildContainerBase* getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING override;

private:
    OwnedNodeChildContainerBase mDevices;
};

} // namespace zrv::core
