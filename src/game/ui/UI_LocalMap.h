// The local map's markers: while the camera shows the top-down map the HUD is not drawn; markers over
// the scene take its place. The hero with his heading, the persons of the scene (traders only, or
// everyone), the marked triggers of the location and the player's notes are frames of the world map's
// icon sheet placed at the screen projection of their world positions. Markers are not clipped: a point
// behind the camera is drawn wherever its projection falls.
#pragma once

#include "engine/core/Math.h"

#include <string>
#include <vector>

// The persons shown: 0 the traders only, 1 everyone (toggled by the local-map bar's switch button).
extern int g_bMarkAllOnLocalMap;

// The icon frames of the map sheet.
inline constexpr int kMapMarkerTrigger = 0;
inline constexpr int kMapMarkerHero = 19;
inline constexpr int kMapMarkerPerson = 25;
inline constexpr int kMapMarkerTrader = 27;
// Drawing modes: plain, and highlighted under the mouse.
inline constexpr int kMapMarkerPlain = 0;
inline constexpr int kMapMarkerHover = 2;
// Persons of this template never get a marker.
inline constexpr int kMapUnmarkedTemplate = 151;

struct SLocalMapMarker {
    int frame = 0;
    int x = 0, y = 0; // back-buffer pixels, the projection truncated
    int mode = kMapMarkerPlain;
    float angle = 0.0f; // degrees
};

// One frame's markers and what the mouse over them asks for.
struct SLocalMapFrame {
    std::vector<SLocalMapMarker> markers;
    bool fingerCursor = false;
    bool hasTooltip = false;
    std::wstring tooltip; // the info text of the last hovered person
};

// The frame's view: the viewport and the renderer's current view and projection, and the mouse in pixels.
struct SLocalMapView {
    SViewport viewport;
    SMatrix view = MatrixIdentity();
    SMatrix projection = MatrixIdentity();
    int mouseX = 0, mouseY = 0;
};

// The hero, person and trigger markers for the current scene, the party and the active trigger list.
SLocalMapFrame CollectLocalMapMarkers(const SLocalMapView& view);
// The view of the frame being drawn: the device's viewport, g_matView, g_matProj and g_MouseX/Y.
SLocalMapView CurrentLocalMapView();
// Draws the frame's markers from sheet 1, sets the finger cursor and the tooltip, then lets the world
// map draw its note markers and take the add-note window's answers.
void RenderLocalMapMarkers();
