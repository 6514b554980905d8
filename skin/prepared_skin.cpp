#include "skin/prepared_skin.h"

#include <exception>

namespace vorn {

PreparedSkin::PreparedSkin(std::int32_t packResource, std::int32_t skinImage, std::vector<std::int32_t> pictures)
    : thread_([this, packResource, skinImage, pictures = std::move(pictures)] {
          ImagePack pack;
          try {
              pack.Load(packResource);
              backdropPromise_.set_value({pack, DecodePng(pack.ImageBytes(skinImage), true)});
          } catch (...) {
              backdropPromise_.set_exception(std::current_exception());
              picturesPromise_.set_exception(std::current_exception());
              return;
          }
          Pictures decoded;
          for (const std::int32_t number : pictures) {
              try {
                  decoded[number] = DecodePng(pack.ImageBytes(number), false);
              } catch (const std::exception&) {
                  // GetImage meets it again where the picture is used, and reports it there.
              }
          }
          picturesPromise_.set_value(std::move(decoded));
      }) {}

PreparedSkin::~PreparedSkin() { thread_.join(); }

PreparedSkin::Backdrop PreparedSkin::TakeBackdrop() { return backdrop_.get(); }
PreparedSkin::Pictures PreparedSkin::TakePictures() { return pictures_.get(); }

}  // namespace vorn
