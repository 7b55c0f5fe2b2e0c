#pragma once
// The game's only entry point: owns the script environment, loads the boot
// script from the "boot" bundle and runs it; the boot script calls back
// LoadLuaAndScene, which hands control to the scripts' Main table.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/assets/AssetBundle.h"
#include "engine/core/Component.h"
#include "engine/core/Routine.h"
#include "script/Environment.h"

class BootBehaviour : public engine::Behaviour {
 public:
  static inline BootBehaviour* instance = nullptr;
  static inline std::shared_ptr<engine::script::Environment> scriptEnv;

  int32_t m_bootVersionInStreamingAsset = 1;
  int32_t m_nThemeTestType = 0;
  bool m_editorTest = true;
  bool m_giveMangDepots = false;
  bool m_googleServiceAvailable = false;
  engine::script::LuaTable m_mainTable;
  engine::script::Delegate<void(bool)> m_luaMainOnApplicationPause;  // Main.onApplicationPause, called with Main first
  std::map<std::string, std::shared_ptr<engine::AssetBundle>> m_assetBundleDict;

  ~BootBehaviour() override;

  std::shared_ptr<engine::AssetBundle> GetAssetBundle(const std::string& key) const;
  void SetAssetBundle(const std::string& key, std::shared_ptr<engine::AssetBundle> bundle);
  void LoadLuaAndScene();
  std::string GetStreamingAssetsPath(const std::string& relativePath) const;
  engine::Routine LoadBoot();

  // The publisher's Ed25519 public key that cached boot bundles must verify with: a deployment
  // setting. Empty (the default) means no cached bundle is trusted and the packaged one boots.
  static void SetBundlePublicKey(std::string key);
  static const std::string& BundlePublicKey();

  void Awake() override;
  void Start() override;
  void OnApplicationPause(bool paused) override;

 private:
  // The environment LoadLuaAndScene ran in: once for the life of the environment (the
  // process), whichever boot component calls it.
  static inline std::weak_ptr<engine::script::Environment> loadedLuaAndSceneIn_;
};
