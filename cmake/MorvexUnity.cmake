# morvex_unity(target): with MORVEX_UNITY, the target's sources compile in
# batches of MORVEX_UNITY_BATCH (CMake's unity build), so the shared headers
# are parsed once a batch instead of once a file.
#
# A batch is one translation unit: two sources that each define a file-local
# helper or constant of the same name (in an anonymous namespace) cannot
# share one. The sources below still do; they compile on their own until
# their local helpers are folded into shared ones. Files split off a larger
# one compile on their own too, so that the batches keep their sources and
# no two files meet that never shared one. (formats/CvQFileLWO.cpp
# alone: in a batch, GCC 12 inlines far enough to report a false overflow in
# the standard library's vector insert.)
set(MORVEX_UNITY_ALONE
  anim/CvMBoneObj.cpp
  anim/CvMBoneObjChain.cpp
  anim/CvMBoneObjDraw.cpp
  anim/CvMBoneObjPose.cpp
  anim/CvMBoneObjPoseFix.cpp
  anim/CvMBoneObjSkin.cpp
  anim/CvMFeatureFit.cpp
  anim/CvMFeatureProfile.cpp
  anim/CvMFeatureStroke.cpp
  anim/CvMFeatureTables.cpp
  anim/CvMMeshObjMorph.cpp
  anim/CvMMeshObjMorphLanes.cpp
  app/CBodyCommands.cpp
  app/CBodyFigure.cpp
  app/CGLPreviewCtrl.cpp
  app/CMainFrameMenus.cpp
  app/CMorvexAppDesktop.cpp
  app/CMorvexAppDocuments.cpp
  app/CMorvexDoc.cpp
  app/CMorvexDocAutosave.cpp
  app/CMorvexDocImport.cpp
  app/CMorvexDocStream.cpp
  app/CMorvexViewCmdObject.cpp
  app/CMorvexViewCmdProcess.cpp
  app/CMorvexViewCmdView.cpp
  app/CMorvexViewPicture.cpp
  core/CvMElementRec.cpp
  core/CvMElementRecResolve.cpp
  core/CvMLine.cpp
  core/CvMObjectDraw.cpp
  core/CvMVertex.cpp
  formats/CvGifEncoder.cpp
  formats/CvQFileBac.cpp
  formats/CvQFileHome.cpp
  formats/CvQFileLWO.cpp
  formats/CvQFileLWO2.cpp
  formats/CvQFileOBJ.cpp
  formats/CvQFileVRML.cpp
  formats/CvQFileX.cpp
  formats/CvQPackage.cpp
  formats/CvQPackageThumbnails.cpp
  mesh/CvMMeshObjCutFaces.cpp
  mesh/CvMMeshObjFaceFill.cpp
  mesh/CvMMeshObjFaceSides.cpp
  mesh/CvMMeshObjLathe.cpp
  mesh/CvMMeshObjLinkedRings.cpp
  mesh/CvMMeshObjMangaOutlines.cpp
  mesh/CvMMeshObjMapping.cpp
  mesh/CvMMeshObjPickRegion.cpp
  mesh/CvMMeshObjReduce.cpp
  mesh/CvMMeshObjReduceSlivers.cpp
  mesh/CvMMeshObjSubdivide.cpp
  mesh/CvMMeshObjTopology.cpp
  mesh/CvMMetaSurf.cpp
  mesh/CvMMetaSurfOut.cpp
  scene/CvMDocObjMaterial.cpp
  scene/CvMDocObjMorph.cpp
  scene/CvMDocObjMorphCopy.cpp
  scene/CvMDocObjNumeric.cpp
  scene/CvMDocObjOp.cpp
  scene/CvMDocObjUndo.cpp
  tools/CvQTrackLineCut.cpp
  tools/CvQTrackWaMove.cpp
  tools/CvTrackTTVertex.cpp
  ui/CAnimListDraw.cpp
  ui/CAnimListMenus.cpp
  ui/CDisplayDialogs.cpp
  ui/CHardwareDialog.cpp
  ui/CKeyboardDialog.cpp
  ui/CLayerDialog.cpp
  ui/CLibraryWindow.cpp
  ui/CMorphDialog.cpp
  ui/CMorphList.cpp
  ui/CNumInputDialog.cpp
  ui/CTexturePosDialog.cpp
  ui/CvDialogLayout.cpp
)

function(morvex_unity target)
  if(NOT MORVEX_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${MORVEX_UNITY_BATCH})
  list(TRANSFORM MORVEX_UNITY_ALONE PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE alone)
  set_source_files_properties(${alone} DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
