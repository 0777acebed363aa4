# One static library per layer, made of every .cpp/.h in its folder and subfolders (new
# files are picked up at build time). A layer without sources yet is an interface
# library, so the arrows between layers can be written down before the code exists.
#
# Includes are written from the src root ("data/repo.h"), yet a layer sees only its own
# folder and the layers it links: each layer publishes a build-tree folder holding one
# link, named as the layer, to its source folder, so "data/..." resolves only where
# tankora_data's include folder arrived through the links. An upward or sibling include
# fails with "No such file or directory".
#
#   build/layer_include/<layer>/<layer>   -> src/<layer>
#   build/layer_generated/<layer>/<layer> <- the layer's *.h.in, configured (@VAR@)

# Creates <build>/layer_include/<name>/<name>, a link to `dir`, and sets `out` to the
# folder that holds it: the one include folder that shows `dir` as "<name>/...".
function(tankora_layer_folder name dir out)
  set(root "${CMAKE_BINARY_DIR}/layer_include/${name}")
  file(MAKE_DIRECTORY "${root}")
  file(CREATE_LINK "${dir}" "${root}/${name}" SYMBOLIC)
  set(${out} "${root}" PARENT_SCOPE)
endfunction()

# tankora_layer(<target> <src folder> DEPS <lower layers and libraries>...)
# The folder's name is the layer's name in includes. Every <name>.h.in in the folder is
# configured into <layer>/<name>.h, seen like the layer's own headers.
function(tankora_layer target dir)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  get_filename_component(layer "${dir}" NAME)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
  file(GLOB_RECURSE hdrs CONFIGURE_DEPENDS "${dir}/*.h")
  file(GLOB_RECURSE templates CONFIGURE_DEPENDS "${dir}/*.h.in")

  tankora_layer_folder(${layer} "${dir}" include_dir)
  set(include_dirs "${include_dir}")
  if(templates)
    set(gen_root "${CMAKE_BINARY_DIR}/layer_generated/${layer}")
    foreach(t ${templates})
      file(RELATIVE_PATH rel "${dir}" "${t}")
      string(REGEX REPLACE "\\.in$" "" rel "${rel}")
      configure_file("${t}" "${gen_root}/${layer}/${rel}" @ONLY)
      list(APPEND hdrs "${gen_root}/${layer}/${rel}")
    endforeach()
    list(APPEND include_dirs "${gen_root}")
  endif()

  if(srcs)
    add_library(${target} ${TANKORA_LIB_KIND} ${srcs} ${hdrs})
    # Nothing is exported by macro (every symbol is seen), and a shared layer's own
    # <target>_EXPORTS would keep the layers above from taking its precompiled headers.
    set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "")
    target_include_directories(${target} PUBLIC ${include_dirs})
    target_link_libraries(${target} PUBLIC ${L_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${include_dirs})
    target_link_libraries(${target} INTERFACE ${L_DEPS})
  endif()
endfunction()

# tankora_pch(<target> <header>...): precompiles the given system headers for `target`
# (when TANKORA_PCH is on). Only outside headers go here, never the project's own, so the
# layers' include rules stay as they are. The Qt headers of a clean build are most of its
# compile time.
function(tankora_pch target)
  if(TANKORA_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# tankora_pch_reuse(<target> <other>): `target` takes the headers `other` precompiled.
# GCC takes them only when `other` was compiled under no macro that `target` lacks (it
# warns, -Winvalid-pch, and parses the headers again otherwise), so `other` is the one
# with the fewer definitions.
function(tankora_pch_reuse target other)
  if(TANKORA_PCH)
    target_precompile_headers(${target} REUSE_FROM ${other})
  endif()
endfunction()

# The headers shared by many files, by layer; each list adds to the one below it.
set(TANKORA_PCH_STD <algorithm> <cmath> <functional> <memory> <optional> <string> <utility> <vector>)
set(TANKORA_PCH_CORE ${TANKORA_PCH_STD} <QByteArray> <QDateTime> <QList> <QMap> <QString> <QStringList>)
set(TANKORA_PCH_DATA ${TANKORA_PCH_CORE} <QFuture> <QObject> <QtConcurrent/QtConcurrentRun>
  <SQLiteCpp/SQLiteCpp.h> <nlohmann/json.hpp>)
set(TANKORA_PCH_NET ${TANKORA_PCH_DATA} <QDir> <QFile> <QFileInfo> <QPromise> <QTimer> <QUrl>
  <QNetworkAccessManager> <QNetworkReply>)
set(TANKORA_PCH_WIDGET_HEADERS <QApplication> <QHBoxLayout> <QKeyEvent> <QLabel> <QLineEdit> <QMouseEvent>
  <QPainter> <QPainterPath> <QPointer> <QScrollArea> <QVBoxLayout> <QWidget>)
set(TANKORA_PCH_WIDGETS ${TANKORA_PCH_NET} ${TANKORA_PCH_WIDGET_HEADERS})
