# The car's sounds and visual effects, and the scene's effects controller.
racer_library(game_vehicle_fx game::vehicle_fx
  SOURCES
    BodyTilt.cpp
    CarSoundController.cpp
    FXController.cpp
    FXMixerControl.cpp
    FXRig.cpp
    ProjectorStabilizationTransform.cpp
    SetColorForMaskMaterial.cpp
    SetRandomColorForMaterial.cpp
  DEPS game::vehicle game::profile engine::render engine::audio)
