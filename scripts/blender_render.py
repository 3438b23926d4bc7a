# Renders glTF assets with Blender's own glTF importer and Cycles, framed as the preview
# frames them (tools/web/scene.mjs): the camera a little above the asset, looking at its
# centre, the bounding sphere filling 0.8 of the picture's height, a mid-grey background,
# and a checker board behind an asset that lets light through. A second client reading
# the same asset shows what the export says beyond the preview's renderer.
# usage: blender -b --factory-startup --python scripts/blender_render.py -- OUT_DIR SAMPLES SIZE ASSET.gltf...
import json
import math
import os
import sys

import bpy
import mathutils
import numpy

# Debian's Blender 3.4 importer still names numpy.bool, which numpy 1.24 removed.
if "bool" not in numpy.__dict__:
    numpy.bool = bool

argv = sys.argv[sys.argv.index("--") + 1:]
out_dir, samples, size, assets = argv[0], int(argv[1]), int(argv[2]), argv[3:]
os.makedirs(out_dir, exist_ok=True)

# The preview's: glTF's +Y up is Blender's +Z, glTF's +Z (towards the camera) Blender's -Y.
VIEW = mathutils.Vector((0.0, -1.0, 0.25)).normalized()
FIELD_OF_VIEW = math.radians(30.0)
FILL = 0.8
BACKGROUND = 0.2158605  # the preview's 0x808080, linear
CHECKER_CELLS, CHECKER_SIZE, CHECKER_DISTANCE = 12, 10.0, 2.5


def lets_light_through(path):
    with open(path, encoding="utf-8") as f:
        document = json.load(f)
    for material in document.get("materials", []):
        extensions = material.get("extensions", {})
        if extensions.get("KHR_materials_transmission", {}).get("transmissionFactor", 0) > 0:
            return True
        if material.get("alphaMode", "OPAQUE") != "OPAQUE":
            return True
    return False


def clear_scene():
    bpy.ops.wm.read_factory_settings(use_empty=True)


def world():
    w = bpy.data.worlds.new("room")
    w.use_nodes = True
    background = w.node_tree.nodes["Background"]
    background.inputs["Color"].default_value = (BACKGROUND, BACKGROUND, BACKGROUND, 1.0)
    background.inputs["Strength"].default_value = 1.0
    bpy.context.scene.world = w


def lights(centre, radius):
    # A room lit from above and in front, as the preview's room is: a large soft panel
    # over the camera and a dimmer one to the side.
    for name, offset, power, extent in (("ceiling", (0.0, -2.0, 6.0), 600.0, 8.0), ("side", (6.0, -3.0, 1.0), 150.0, 6.0)):
        data = bpy.data.lights.new(name, type="AREA")
        data.energy = power * radius * radius
        data.size = extent * radius
        light = bpy.data.objects.new(name, data)
        light.location = centre + mathutils.Vector(offset) * radius
        direction = centre - light.location
        light.rotation_euler = direction.to_track_quat("-Z", "Y").to_euler()
        bpy.context.scene.collection.objects.link(light)


def checker_board(centre, radius, camera_location):
    size = CHECKER_SIZE * radius
    bpy.ops.mesh.primitive_plane_add(size=size)
    board = bpy.context.active_object
    board.location = centre - VIEW * CHECKER_DISTANCE * radius
    board.rotation_euler = (camera_location - board.location).to_track_quat("Z", "Y").to_euler()
    material = bpy.data.materials.new("checker")
    material.use_nodes = True
    nodes, links = material.node_tree.nodes, material.node_tree.links
    nodes.clear()
    checker = nodes.new("ShaderNodeTexChecker")
    checker.inputs["Scale"].default_value = CHECKER_CELLS
    dark, light = (30 / 255) ** 2.2, (235 / 255) ** 2.2
    checker.inputs["Color1"].default_value = (light, light, light, 1.0)
    checker.inputs["Color2"].default_value = (dark, dark, dark, 1.0)
    emission = nodes.new("ShaderNodeEmission")
    output = nodes.new("ShaderNodeOutputMaterial")
    links.new(checker.outputs["Color"], emission.inputs["Color"])
    links.new(emission.outputs["Emission"], output.inputs["Surface"])
    board.data.materials.append(material)


def bounds_of_meshes():
    points = []
    for obj in bpy.context.scene.objects:
        if obj.type == "MESH":
            points += [obj.matrix_world @ mathutils.Vector(corner) for corner in obj.bound_box]
    lo = mathutils.Vector([min(p[i] for p in points) for i in range(3)])
    hi = mathutils.Vector([max(p[i] for p in points) for i in range(3)])
    centre = (lo + hi) / 2
    # The asset is the preview sphere: its bounding sphere is the box's inscribed one.
    return centre, max(hi - lo) / 2


def render(path):
    clear_scene()
    bpy.ops.import_scene.gltf(filepath=path)
    centre, radius = bounds_of_meshes()
    scene = bpy.context.scene
    world()
    distance = radius / (math.tan(FIELD_OF_VIEW / 2) * FILL)
    camera_data = bpy.data.cameras.new("camera")
    camera_data.sensor_fit = "VERTICAL"
    camera_data.angle_y = FIELD_OF_VIEW
    camera_data.clip_start, camera_data.clip_end = distance / 100, distance * 100
    camera = bpy.data.objects.new("camera", camera_data)
    camera.location = centre + VIEW * distance
    camera.rotation_euler = (centre - camera.location).to_track_quat("-Z", "Y").to_euler()
    scene.collection.objects.link(camera)
    scene.camera = camera
    lights(centre, radius)
    if lets_light_through(path):
        checker_board(centre, radius, camera.location)
    scene.render.engine = "CYCLES"
    scene.cycles.device = "CPU"
    scene.cycles.samples = samples
    scene.cycles.use_denoising = False
    scene.cycles.max_bounces = 16
    scene.cycles.transmission_bounces = 16
    scene.cycles.transparent_max_bounces = 16
    scene.view_settings.view_transform = "Standard"
    scene.render.resolution_x = scene.render.resolution_y = size
    scene.render.resolution_percentage = 100
    scene.render.image_settings.file_format = "PNG"
    scene.render.image_settings.color_mode = "RGB"
    scene.render.image_settings.color_depth = "8"
    stem = os.path.splitext(os.path.basename(path))[0]
    scene.render.filepath = os.path.join(out_dir, stem + ".png")
    bpy.ops.render.render(write_still=True)


for asset in assets:
    render(asset)
