/*
 * Registers the two odds records with reflection so that scripts can create, read and fill them.
 * The tables of a symbolParam go through FixedArrayField and keep their length, while
 * levelParamData uses plain fields only.
 */
#include "slots/LevelParamData.h"

#include "slots/FixedArrayField.h"

using namespace Reelwick;
using engine::reflect::Class;

REELWICK_REFLECT(LevelParamData) {
  // Kept in a variable because FixedArrayField takes the builder by reference and adds one member
  // to it per call.
  Class<symbolParam> param("Reelwick.symbolParam", "One symbol's weights and rewards in a level's odds");
  param.constructor<>("A record with symbol id -1 and zero tables")
      .field("m_nSymbolID", &symbolParam::m_nSymbolID, "The symbol's id");
  // Scripts index this table and the ones below from 0 to 9, since each starts with kReelSlots
  // entries.
  FixedArrayField(param, "m_arryFrequency20", &symbolParam::m_arryFrequency20, "Weights, 20 % regime");
  FixedArrayField(param, "m_arryFrequency50", &symbolParam::m_arryFrequency50, "Weights, 50 % regime");
  FixedArrayField(param, "m_arryFrequency", &symbolParam::m_arryFrequency, "Weights, normal regime");
  FixedArrayField(param, "m_arryFrequency140", &symbolParam::m_arryFrequency140, "Weights, 140 % regime");
  FixedArrayField(param, "m_arryFrequency300", &symbolParam::m_arryFrequency300, "Weights, 300 % regime");
  FixedArrayField(param, "m_arryFrequency1000", &symbolParam::m_arryFrequency1000, "Weights, 1000 % regime");
  FixedArrayField(param, "m_arryReward", &symbolParam::m_arryReward, "Rewards");
  FixedArrayField(param, "m_arryFreeSpinReward", &symbolParam::m_arryFreeSpinReward, "Free-spin rewards");

  // The symbol list starts empty and varies in length, so it is not registered as a fixed array.
  Class<levelParamData>("Reelwick.levelParamData", "A level's odds")
      .constructor<>("Version 1, level -1, no symbols")
      .field("nVersion", &levelParamData::nVersion, "Data version")
      .field("nLevelID", &levelParamData::nLevelID, "The level's id")
      .field("m_listSymbolParam", &levelParamData::m_listSymbolParam, "Per-symbol odds");
}
